// Making, finishing, removing and restoring turn records.
#include "record/record_write.h"

#include <utility>
#include <vector>

#include "util/dir.h"
#include "util/file.h"
#include "util/result.h"

namespace {

// The tables' scratch files, which a pack holds, or a table file while it
// is put back.
constexpr const char* kScratch[] = {"empire.temp", "planet.temp", "fleets.temp"};

// The scratch file of the pair that `table` belongs to: "planet.temp" for
// "planet.data" and "planet.index".
std::string scratch_of(const std::string& game_dir, const std::string& table) {
  return game_dir + table.substr(0, table.find('.')) + ".temp";
}

// A directory name without its trailing '/', for the calls that want one.
std::string bare(const std::string& dir) {
  if (dir.size() > 1 && dir.back() == '/') return dir.substr(0, dir.size() - 1);
  return dir.empty() ? "." : dir;
}

// The files written into a record directory, synced together once all are
// written.
class Written {
 public:
  explicit Written(std::string dir) : dir_(std::move(dir)) {}
  // Copies `file` from `from_dir` when it exists.
  bool copy_if_present(const std::string& from_dir, const char* file) {
    std::string from = from_dir + file;
    if (file_size_of(from.c_str()) < 0) return true;
    return file_copy(from.c_str(), (dir_ + file).c_str(), &batch_);
  }
  // Gives the record the game's table files as they are, by second names
  // (the turn then gives the game files of its own, renew_shared_tables):
  // synced with the batch, which costs next to nothing for a file the last
  // turn put on the disk already.  Where the file system refuses a second
  // name the record gets a synced copy; a table name that is a symbolic
  // link the operator made is copied, so that the turn goes on writing
  // through it.
  bool share_tables(const std::string& game_dir) {
    for (const char* t : kRecordTables) {
      std::string live = game_dir + t;
      if (file_size_of(live.c_str()) < 0) continue;
      if (!file_is_plain(live.c_str())) {
        if (!copy_if_present(game_dir, t)) return false;
        continue;
      }
      Shared how = Shared::kCopied;
      if (!file_share(live.c_str(), (dir_ + t).c_str(), &how)) return false;
      if (how == Shared::kLinked && !batch_.add_named(live.c_str())) return false;
    }
    return true;
  }
  bool write(const char* file, const std::string& bytes) {
    return file_write((dir_ + file).c_str(), bytes, &batch_);
  }
  // Puts every file written on the disk, then the directory's entries.
  bool sync() { return batch_.sync() && record_sync_dir(dir_); }

 private:
  std::string dir_;
  SyncBatch batch_;
};

// Gives every table file of the game that has another name too a file of
// its own (record_renew_table).
bool renew_shared_tables(const std::string& game_dir, const std::string& kept_dir) {
  for (const char* t : kRecordTables) {
    if (!record_renew_table(game_dir, kept_dir, t)) return false;
  }
  return true;
}

}  // namespace

bool record_sync_dir(const std::string& dir) { return dir_sync(bare(dir).c_str()); }

// - The copy is made under its pair's scratch name and takes the table's
//   name once the old name is gone: renamed over a name in use, a file is
//   put on the disk at once by some file systems (ext4), which would cost
//   the turn the writing of every table copied, though the packs replace
//   two pairs and the planets are written again.
// - Between the two steps the game lacks that table on the disk; the
//   record, complete and on the disk, holds it.  A failed rename puts the
//   record's file back under the name.
// - The copy is not synced here: it reaches the disk with the turn's end
//   (turn_record_finish), or before the record is taken back
//   (record_take_back).  Nor is the game directory: a sync now would wait
//   for the copy's bytes too, on a file system that puts a file's bytes on
//   the disk before a new name for it.
bool record_renew_table(const std::string& game_dir, const std::string& kept_dir,
                        const char* table) {
  std::string live = game_dir + table;
  if (file_names_of(live.c_str()) < 2) return true;
  std::string scratch = scratch_of(game_dir, table);
  if (!file_copy_unsynced(live.c_str(), scratch.c_str())) return false;
  if (!file_remove(live.c_str())) {
    (void)file_remove(scratch.c_str());
    return false;
  }
  if (!file_rename(scratch.c_str(), live.c_str())) {
    (void)file_remove(scratch.c_str());
    (void)file_share((kept_dir + table).c_str(), live.c_str());
    return false;
  }
  return true;
}

int record_clean(const std::string& game_dir) {
  std::string history = record_history_dir(game_dir);
  if (!dir_exists(history.c_str())) return RC_OK;
  std::vector<std::string> names;
  if (!dir_list(history.c_str(), &names)) return RC_IO;
  bool removed = false;
  for (const std::string& n : names) {
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".temp") == 0) {
      if (!dir_remove_all((history + n).c_str())) return RC_IO;
      removed = true;
    }
  }
  return !removed || record_sync_dir(history) ? RC_OK : RC_IO;
}

// The files of a record being built, written and waiting for their sync.
class RecordBuild::Batch : public Written {
 public:
  using Written::Written;
};

RecordBuild::~RecordBuild() { drop(); }

int RecordBuild::write(const std::string& game_dir, const TurnRecord& r, bool with_tables) {
  drop();
  if (record_clean(game_dir) != RC_OK) return RC_IO;
  std::string history = record_history_dir(game_dir);
  bool new_history = !dir_exists(history.c_str());
  if (new_history && !dir_make(bare(history).c_str())) return RC_IO;
  std::string temp = history + record_name(r.turn) + ".temp/";
  auto* w = new Batch(temp);
  bool ok = dir_make(bare(temp).c_str());
  ok = ok && (!with_tables || w->share_tables(game_dir));
  ok = ok && w->copy_if_present(game_dir, "detail.data");
  // An orders file the turn cannot read either gives it no orders: the
  // record then holds none, as the turn saw none.
  std::string orders = game_dir + "orders.data";
  ok = ok && (r.kind == RecordKind::kCreate || !file_exists(orders.c_str()) ||
              w->copy_if_present(game_dir, "orders.data"));
  ok = ok && w->write("record", record_text(r));
  if (!ok) {
    delete w;
    // Whatever stands half built is garbage; a later turn removes it if this cannot.
    (void)dir_remove_all(bare(temp).c_str());
    return RC_IO;
  }
  game_dir_ = game_dir;
  record_ = r;
  with_tables_ = with_tables;
  new_history_ = new_history;
  batch_ = w;
  return RC_OK;
}

int RecordBuild::seal() {
  if (batch_ == nullptr) return RC_IO;
  std::string history = record_history_dir(game_dir_);
  std::string name = record_name(record_.turn);
  std::string temp = history + name + ".temp/";
  bool ok = batch_->sync();
  delete batch_;
  batch_ = nullptr;
  ok = ok && file_rename(bare(temp).c_str(), (history + name).c_str());
  if (!ok) {
    (void)dir_remove_all(bare(temp).c_str());
    return RC_IO;
  }
  if (!record_sync_dir(history)) {
    // The record is in place but may not survive a power loss: take it back.
    (void)record_remove(game_dir_, record_.turn);
    return RC_IO;
  }
  // A new history/ is named in the game directory, synced last: the syncs
  // before it have put that entry on the disk already where the file system
  // keeps its entries in order, and the record counts only once all are done.
  if (new_history_ && !record_sync_dir(game_dir_)) {
    (void)record_remove(game_dir_, record_.turn);
    return RC_IO;
  }
  return RC_OK;
}

void RecordBuild::drop() {
  if (batch_ == nullptr) return;
  delete batch_;  // closes the files written
  batch_ = nullptr;
  std::string temp = record_history_dir(game_dir_) + record_name(record_.turn) + ".temp";
  (void)dir_remove_all(temp.c_str());
}

int record_begin(const std::string& game_dir, const TurnRecord& r, bool with_tables) {
  RecordBuild build;
  if (build.write(game_dir, r, with_tables) != RC_OK || build.seal() != RC_OK) return RC_IO;
  if (with_tables && !renew_shared_tables(game_dir, record_dir(game_dir, r.turn))) {
    (void)record_take_back(game_dir, r.turn);
    return RC_IO;
  }
  return RC_OK;
}

int record_add_tables(const std::string& game_dir, long turn) {
  std::string dir = record_dir(game_dir, turn);
  std::vector<std::string> tables;
  for (const char* t : kRecordTables) {
    std::string live = game_dir + t;
    if (file_size_of(live.c_str()) < 0) continue;
    // A table name that is a symbolic link the operator made is copied.
    bool ok = file_is_plain(live.c_str()) ? file_share(live.c_str(), (dir + t).c_str())
                                          : file_copy_synced(live.c_str(), (dir + t).c_str());
    if (!ok) return RC_IO;
    tables.push_back(std::move(live));
  }
  // The second names come first and the syncs after them: the record is
  // unfinished until they are all done, and the tables' syncs then put the
  // new names on the disk with them where the file system keeps its
  // entries in order, so the directory syncs that follow find little to do.
  bool ok = files_sync_written(tables) && record_sync_dir(game_dir) && record_sync_dir(dir);
  return ok ? RC_OK : RC_IO;
}

int record_finish(const std::string& game_dir, long turn, const std::string& report,
                  const std::vector<std::string>& in_place) {
  std::string dir = record_dir(game_dir, turn);
  // The report's second name is made first, before the syncs of the report,
  // the files written in place and the game directory, which then put it on
  // the disk with them where the file system keeps its entries in order.
  // Its entry is on the disk before the marker is made, so the marker never
  // stands without it.
  // The report went to the disk in runs as it was written; what is left of
  // it is synced after the files written in place.
  SyncBatch batch;
  bool ok = report.empty() || (file_share(report.c_str(), (dir + "report.data").c_str()) &&
                                batch.add_named(report.c_str()));
  for (const std::string& f : in_place) ok = ok && file_sync_named(f.c_str());
  ok = ok && batch.sync();
  if (!report.empty() || !in_place.empty()) {
    ok = ok && record_sync_dir(game_dir) && record_sync_dir(dir);
  }
  ok = ok && file_make_empty((dir + "finished").c_str());
  ok = ok && record_sync_dir(dir);
  return ok ? RC_OK : RC_IO;
}

int record_take_back(const std::string& game_dir, long turn) {
  std::string dir = record_dir(game_dir, turn);
  std::vector<std::string> tables;
  for (const char* t : kRecordTables) {
    std::string live = game_dir + t;
    // A table the record holds and the game lacks (a renewal cut short
    // whose file could not be put back) is in the record alone.
    if (file_size_of(live.c_str()) < 0 && file_size_of((dir + t).c_str()) >= 0) return RC_IO;
    tables.push_back(std::move(live));
  }
  if (!files_sync_written(tables) || !record_sync_dir(game_dir)) return RC_IO;
  return record_remove(game_dir, turn);
}

int record_remove(const std::string& game_dir, long turn) {
  std::string history = record_history_dir(game_dir);
  std::string name = record_name(turn);
  std::string temp = history + name + ".temp";
  if (!dir_remove_all(temp.c_str())) return RC_IO;
  if (!file_rename((history + name).c_str(), temp.c_str()) || !record_sync_dir(history)) {
    return RC_IO;
  }
  bool ok = dir_remove_all(temp.c_str());
  return ok && record_sync_dir(history) ? RC_OK : RC_IO;
}

int record_restore_tables(const std::string& game_dir, long turn) {
  std::string dir = record_dir(game_dir, turn);
  bool ok = true;
  for (const char* t : kRecordTables) {
    std::string kept = dir + t;
    std::string live = game_dir + t;
    if (file_size_of(kept.c_str()) >= 0) {
      // A plain file is copied under the scratch name and renamed into
      // place, so that a stop half way leaves the old file or the new one,
      // never a torn one.  A symbolic link the operator made is written
      // through, as ever.
      std::string scratch = scratch_of(game_dir, t);
      bool through = file_in_the_way(live.c_str()) && !file_is_plain(live.c_str());
      ok = ok && (through ? file_copy_synced(kept.c_str(), live.c_str())
                          : file_copy_synced(kept.c_str(), scratch.c_str()) &&
                                file_rename(scratch.c_str(), live.c_str()));
    } else if (file_size_of(live.c_str()) >= 0) {
      ok = ok && file_remove(live.c_str());
    }
  }
  for (const char* s : kScratch) {
    std::string scratch = game_dir + s;
    if (file_size_of(scratch.c_str()) >= 0) ok = ok && file_remove(scratch.c_str());
  }
  ok = ok && record_sync_dir(game_dir);
  return ok ? RC_OK : RC_IO;
}
