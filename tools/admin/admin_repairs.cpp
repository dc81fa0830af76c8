// corvanth-admin: the repair records, found, written and put back.
#include "admin_repairs.h"

#include <algorithm>
#include <cstdlib>

#include "admin.h"
#include "record/record.h"
#include "record/record_write.h"
#include "util/dir.h"
#include "util/file.h"
#include "util/result.h"

// Finds the repair records in a game's history directory, writes files so that they appear whole
// under their final names, and copies a record's tables back over the live ones. repair_records()
// turns directory names into RepairRecord entries, and the functions that put back or move a
// record work from such an entry. New contents go to a scratch file first, are renamed into place,
// and the directory is synced after that.
std::vector<RepairRecord> repair_records(const std::string& game_dir) {
  std::vector<RepairRecord> out;
  const std::string history = record_history_dir(game_dir);
  std::vector<std::string> names;
  if (!dir_exists(history.c_str()) || !dir_list(history.c_str(), &names)) return out;
  for (const std::string& n : names) {
    // repair-NNNN-T: digits, a dash, digits, nothing more.
    if (n.rfind("repair-", 0) != 0) continue;
    std::size_t dash = n.find('-', 7);
    if (dash == std::string::npos || dash == 7 || dash + 1 == n.size()) continue;
    // In "repair-0012-1700000000" the digits start at 7 and the dash is at 11, giving after = 12
    // and time = 1700000000. A name ending in ".temp" fails the second test, since '.' is not a
    // digit.
    if (n.find_first_not_of("0123456789", 7) != dash ||
        n.find_first_not_of("0123456789", dash + 1) != std::string::npos) {
      continue;
    }
    const std::string dir = history + n + "/";
    if (!dir_exists(dir.c_str())) continue;
    RepairRecord r;
    r.name = n;
    r.after = std::atol(n.c_str() + 7);
    r.time = std::atoll(n.c_str() + dash + 1);
    r.dir = dir;
    r.finished = file_in_the_way((dir + "finished").c_str());
    std::string text;
    if (file_read_all((dir + "record").c_str(), &text)) {
      std::size_t at = text.find("\nrepaired ");
      if (at != std::string::npos) {
        at += 10;
        // The 10 skipped above is the length of "\nrepaired " with its newline and space. If no
        // newline ends the line, find gives npos and substr takes the rest of the text.
        r.repaired = text.substr(at, text.find('\n', at) - at);
      }
    }
    out.push_back(r);
  }
  // Compares numbers, not names, so turn 10000 sorts after turn 9999. Callers may rely on back()
  // being the latest repair.
  std::sort(out.begin(), out.end(), [](const RepairRecord& a, const RepairRecord& b) {
    return a.after != b.after ? a.after < b.after : a.time < b.time;
  });
  return out;
}

bool repair_write_file(const std::string& dir, const std::string& name, const std::string& tmp_name,
                       const std::string& bytes) {
  const std::string tmp = dir + tmp_name;
  // The scratch file is made afresh, never written through a link planted
  // under its name.
  if (!file_write_new(tmp.c_str(), bytes, 0666, nullptr) || !file_rename(tmp.c_str(), (dir + name).c_str())) {
    file_remove(tmp.c_str());
    return false;
  }
  return dir_sync(dir.empty() ? "." : dir.c_str());
}

int repair_put_back(const std::string& game_dir, const RepairRecord& r) {
  for (const char* f : kRecordTables) {
    const std::string kept = r.dir + f;
    const std::string live = game_dir + f;
    if (file_size_of(kept.c_str()) < 0) {
      // Missing before the repair (an index the repair built anew).
      if (file_in_the_way(live.c_str()) && !file_remove(live.c_str())) {
        return admin_fail("cannot remove " + live, RC_IO);
      }
      continue;
    }
    std::string table(f);
    const std::string scratch = game_dir + table.substr(0, table.find('.')) + ".temp";
    // The repair record's file is read only as a plain file, and the
    // scratch file made afresh, never through a link planted under its name.
    if (!file_copy_plain_new(kept.c_str(), scratch.c_str(), 0666) ||
        !file_rename(scratch.c_str(), live.c_str())) {
      file_remove(scratch.c_str());
      return admin_fail("cannot put " + live + " back from " + kept, RC_IO);
    }
  }
  return record_sync_dir(game_dir) ? RC_OK : admin_fail("cannot sync " + game_dir, RC_IO);
}

bool repair_move_aside(const std::string& game_dir, const RepairRecord& r,
                       const std::string& aside) {
  const std::string history = record_history_dir(game_dir);
  // The rename changes both directories, so both are synced. False from a sync means the record
  // has already moved.
  return file_rename((history + r.name).c_str(), (aside + r.name).c_str()) &&
         record_sync_dir(aside) && record_sync_dir(history);
}
