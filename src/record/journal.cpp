// The rollback journal: written and sealed before the change, carried out
// after it, step by step, each step only where it is still to be made.
#include "record/journal.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "record/record.h"
#include "record/record_write.h"
#include "util/dir.h"
#include "util/file.h"
#include "util/result.h"

namespace {

constexpr char kHeading[] = "corvanth journal 1";
constexpr char kSealed[] = "rollback";
constexpr char kBuilding[] = "rollback.temp";

// The journal's copies are given the game files' own permissions (less the
// umask), as the turn gives its files: never a record's read-only mode.
constexpr unsigned kGameFileMode = 0666;

std::string bare(const std::string& dir) {
  return dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
}

// "<what>: <the system's error text>".
std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// A plain name inside one directory: no path, nothing a line could not hold.
bool plain_name(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find_first_of("/ \n\r") == std::string::npos;
}

std::string plan_text(const JournalPlan& plan) {
  std::string text = std::string(kHeading) + "\naside " + plan.aside + "\n";
  for (const std::string& k : plan.keep) text += "keep " + k + "\n";
  for (const std::string& m : plan.move) text += "move " + m + "\n";
  for (const JournalPut& p : plan.put) text += "put " + p.name + "\n";
  for (const std::string& r : plan.remove) text += "remove " + r + "\n";
  return text;
}

bool parse_plan(const std::string& text, JournalPlan* plan) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeading) return false;
  while (std::getline(in, line)) {
    std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    std::string key = line.substr(0, space);
    std::string value = line.substr(space + 1);
    if (!plain_name(value)) return false;
    if (key == "aside") {
      plan->aside = value;
    } else if (key == "keep") {
      plan->keep.push_back(value);
    } else if (key == "move") {
      plan->move.push_back(value);
    } else if (key == "put") {
      plan->put.push_back(JournalPut{value, "", nullptr});
    } else if (key == "remove") {
      plan->remove.push_back(value);
    } else {
      return false;
    }
  }
  return !plan->aside.empty();
}

// Removes `name` if anything stands there (a link is removed, never followed).
bool remove_if_present(const std::string& name) {
  return !file_in_the_way(name.c_str()) || file_remove(name.c_str());
}

}  // namespace

std::string journal_dir(const std::string& game_dir) {
  return record_history_dir(game_dir) + kSealed + "/";
}

bool journal_pending(const std::string& game_dir) {
  return file_in_the_way(bare(journal_dir(game_dir)).c_str());
}

int journal_begin(const std::string& game_dir, const JournalPlan& plan, std::string* error) {
  const std::string history = record_history_dir(game_dir);
  const std::string temp = history + kBuilding + "/";
  const std::string sealed = journal_dir(game_dir);
  auto fail = [&](const std::string& why) {
    *error = why;
    (void)dir_remove_all(bare(temp).c_str());
    return RC_IO;
  };
  if (file_in_the_way(bare(sealed).c_str())) return fail(sealed + ": an earlier change is not complete");
  if (!dir_remove_all(bare(temp).c_str())) return fail(failed("cannot remove " + temp));
  if (!dir_make(bare(temp).c_str()) || !dir_make((temp + "aside").c_str()) ||
      !dir_make((temp + "new").c_str())) {
    return fail(failed("cannot make " + temp));
  }
  SyncBatch batch;
  for (const std::string& k : plan.keep) {
    std::string live = game_dir + k;
    if (file_size_of(live.c_str()) < 0) continue;
    std::string copy = temp + "aside/" + k;
    if (!file_copy_new(live.c_str(), copy.c_str(), kGameFileMode, &batch, [](const void*, std::size_t) {})) {
      return fail(failed("cannot copy " + live + " to " + copy));
    }
  }
  for (const JournalPut& p : plan.put) {
    ManifestHasher hasher;
    FileBytesSeen seen = [&hasher](const void* bytes, std::size_t n) { hasher.add(bytes, n); };
    std::string copy = temp + "new/" + p.name;
    if (!file_copy_plain_new(p.source.c_str(), copy.c_str(), kGameFileMode, &batch, &seen)) {
      return fail(failed("cannot copy " + p.source + " to " + copy));
    }
    // The bytes copied are the bytes checked: a file changed since the
    // manifest was verified is caught here.
    if (p.expected != nullptr && hasher.size() != p.expected->size) {
      return fail(p.source + ": size " + std::to_string(hasher.size()) + ", manifest says " +
                  std::to_string(p.expected->size));
    }
    if (p.expected != nullptr && hasher.checksum() != p.expected->checksum) {
      return fail(p.source + ": checksum differs from the manifest");
    }
  }
  if (!file_write_new((temp + "plan").c_str(), plan_text(plan), kGameFileMode, &batch)) {
    return fail(failed("cannot write " + temp + "plan"));
  }
  if (!batch.sync() || !record_sync_dir(temp + "aside") || !record_sync_dir(temp + "new") ||
      !record_sync_dir(temp)) {
    return fail(failed("cannot put " + temp + " on the disk"));
  }
  if (!file_rename(bare(temp).c_str(), bare(sealed).c_str())) {
    return fail(failed("cannot rename " + temp + " to " + sealed));
  }
  if (!record_sync_dir(history)) {
    *error = failed("cannot sync " + history);
    // Taken back if it can be; else it stands, and recover completes it.
    if (file_rename(bare(sealed).c_str(), bare(temp).c_str())) (void)dir_remove_all(bare(temp).c_str());
    return RC_IO;
  }
  return RC_OK;
}

int journal_complete(const std::string& game_dir, std::string* error, std::string* aside) {
  const std::string history = record_history_dir(game_dir);
  const std::string sealed = journal_dir(game_dir);
  if (!file_in_the_way(bare(sealed).c_str())) return RC_OK;
  std::string text;
  JournalPlan plan;
  if (!file_read_plain((sealed + "plan").c_str(), &text)) {
    *error = failed("cannot read " + sealed + "plan");
    return RC_IO;
  }
  if (!parse_plan(text, &plan)) {
    *error = sealed + "plan: not a journal's plan";
    return RC_IO;
  }
  if (aside != nullptr) *aside = history + plan.aside + "/";
  const std::string to = history + plan.aside + "/";
  auto fail = [&](const std::string& why) {
    *error = failed(why);
    return RC_IO;
  };
  // 1. The aside directory, with the game's files as they were, takes its place.
  std::string kept = sealed + "aside";
  if (file_in_the_way(kept.c_str())) {
    if (file_in_the_way(bare(to).c_str())) {
      errno = EEXIST;
      return fail("cannot rename " + kept + " to " + to);
    }
    if (!file_rename(kept.c_str(), bare(to).c_str()) || !record_sync_dir(sealed) ||
        !record_sync_dir(history)) {
      return fail("cannot rename " + kept + " to " + to);
    }
  } else if (!dir_exists(to.c_str())) {
    errno = ENOENT;
    return fail("cannot find " + to);
  }
  // 2. The records go aside.
  for (const std::string& m : plan.move) {
    std::string from = history + m;
    if (file_in_the_way(from.c_str()) && !file_rename(from.c_str(), (to + m).c_str())) {
      return fail("cannot rename " + from + " to " + to + m);
    }
  }
  if (!record_sync_dir(to) || !record_sync_dir(history)) return fail("cannot sync " + history);
  // 3. The game's files get their new bytes, each renamed into place whole;
  // a symbolic link the operator made in a file's place is written through.
  for (const JournalPut& p : plan.put) {
    std::string from = sealed + "new/" + p.name;
    std::string live = game_dir + p.name;
    if (!file_in_the_way(from.c_str())) continue;
    bool through = file_in_the_way(live.c_str()) && !file_is_plain(live.c_str());
    bool ok = through ? file_copy_synced(from.c_str(), live.c_str()) && file_remove(from.c_str())
                      : file_rename(from.c_str(), live.c_str());
    if (!ok) return fail("cannot put " + live + " in place from " + from);
  }
  // 4. What the change leaves no place for goes.
  for (const std::string& r : plan.remove) {
    if (!remove_if_present(game_dir + r)) return fail("cannot remove " + game_dir + r);
  }
  if (!record_sync_dir(game_dir) || !record_sync_dir(sealed + "new")) {
    return fail("cannot sync " + game_dir);
  }
  // 5. The journal goes: renamed to a name that is garbage, then removed.
  const std::string done = history + kBuilding;
  if (!dir_remove_all(done.c_str()) || !file_rename(bare(sealed).c_str(), done.c_str()) ||
      !record_sync_dir(history)) {
    return fail("cannot remove " + sealed);
  }
  if (!dir_remove_all(done.c_str()) || !record_sync_dir(history)) {
    return fail("cannot remove " + done);
  }
  return RC_OK;
}
