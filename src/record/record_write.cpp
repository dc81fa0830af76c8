// Making, finishing, removing and restoring turn records.
#include "record/record_write.h"

#include <memory>
#include <utility>
#include <vector>

#include "record/manifest.h"

#include "util/dir.h"
#include "util/file.h"
#include "util/result.h"

namespace {

// The tables' scratch files, which a pack holds, or a table file while it
// is put back.
constexpr const auto& kScratch = kTableScratchFiles;

// A record's files are read-only: no one writes into a record.
constexpr unsigned kRecordFileMode = 0444;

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

}  // namespace

// The files written into a record directory, each a read-only copy made
// afresh, noted for its manifest, and synced together once all are written.
class RecordFiles {
 public:
  explicit RecordFiles(std::string dir) : dir_(std::move(dir)) {}
  // Copies the file `from` as `file` when it exists.  A table name that is
  // a symbolic link the operator made is copied from its target.
  bool copy(const std::string& from, const char* file) {
    if (file_size_of(from.c_str()) < 0) return true;
    ManifestHasher hasher;
    bool ok = file_copy_new(from.c_str(), (dir_ + file).c_str(), kRecordFileMode, &batch_,
                            [&hasher](const void* bytes, std::size_t n) { hasher.add(bytes, n); });
    if (ok) entries_.push_back(ManifestEntry{file, hasher.size(), hasher.checksum()});
    return ok;
  }
  bool copy_if_present(const std::string& from_dir, const char* file) {
    return copy(from_dir + file, file);
  }
  // As copy_if_present, but a file with the very bytes the record `earlier`
  // (a directory) keeps of it, as that record's manifest lists them and its
  // file still holds them, is a second name of that record's file instead:
  // no one writes into a record, and a file the turn before left alone (the
  // planets' index, as a rule) then costs neither a copy nor a sync.
  bool share_or_copy(const std::string& from_dir, const char* file, const std::string& earlier,
                     const std::vector<ManifestEntry>& listed) {
    std::string from = from_dir + file;
    if (file_size_of(from.c_str()) < 0) return true;
    for (const ManifestEntry& e : listed) {
      if (e.name != file) continue;
      ManifestEntry live;
      ManifestEntry kept;
      std::string error;
      std::string old = earlier + file;
      if (manifest_hash_file(from, &live, &error) && live.size == e.size && live.checksum == e.checksum &&
          manifest_hash_file(old, &kept, &error) && kept.size == e.size && kept.checksum == e.checksum &&
          file_calls().link(old.c_str(), (dir_ + file).c_str()) == 0) {
        entries_.push_back(e);
        return true;
      }
      break;
    }
    return copy(from, file);
  }
  bool write(const char* file, const std::string& bytes) {
    if (!file_write_new((dir_ + file).c_str(), bytes, kRecordFileMode, &batch_)) return false;
    entries_.push_back(ManifestEntry{file, static_cast<long long>(bytes.size()),
                                     manifest_checksum(bytes.data(), bytes.size())});
    return true;
  }
  // The manifest of every file written, written as the last of them.
  bool write_manifest() { return manifest_write(dir_, entries_, &batch_); }
  const std::vector<ManifestEntry>& entries() const { return entries_; }
  // Puts every file written on the disk, and the directory's entries when
  // `with_dir`.
  bool sync(bool with_dir = true) { return batch_.sync() && (!with_dir || record_sync_dir(dir_)); }

 private:
  std::string dir_;
  SyncBatch batch_;
  std::vector<ManifestEntry> entries_;
};

bool record_sync_dir(const std::string& dir) { return dir_sync(bare(dir).c_str()); }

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

RecordBuild::RecordBuild() = default;

RecordBuild::~RecordBuild() { drop(); }

int RecordBuild::write(const std::string& game_dir, const TurnRecord& r, bool with_tables) {
  drop();
  if (record_clean(game_dir) != RC_OK) return RC_IO;
  std::string history = record_history_dir(game_dir);
  bool new_history = !dir_exists(history.c_str());
  if (new_history && !dir_make(bare(history).c_str())) return RC_IO;
  std::string temp = history + record_name(r.turn) + ".temp/";
  auto files = std::make_unique<RecordFiles>(temp);
  bool ok = dir_make(bare(temp).c_str());
  // The latest record, where its manifest can be read, lends the files the
  // game still has as it kept them.
  TurnRecord latest;
  std::vector<ManifestEntry> listed;
  if (record_latest(game_dir, &latest) != RC_OK || !manifest_read(latest.dir, &listed).ok()) {
    listed.clear();
  }
  if (with_tables) {
    for (const char* t : kRecordTables) ok = ok && files->share_or_copy(game_dir, t, latest.dir, listed);
  }
  ok = ok && files->share_or_copy(game_dir, "detail.data", latest.dir, listed);
  // An orders file the turn cannot read either gives it no orders: the
  // record then holds none, as the turn saw none.
  std::string orders = game_dir + "orders.data";
  ok = ok && (r.kind == RecordKind::kCreate || !file_exists(orders.c_str()) ||
              files->copy_if_present(game_dir, "orders.data"));
  ok = ok && files->write("record", record_text(r)) && files->write_manifest();
  if (!ok) {
    files.reset();
    // Whatever stands half built is garbage; a later turn removes it if this cannot.
    (void)dir_remove_all(bare(temp).c_str());
    return RC_IO;
  }
  game_dir_ = game_dir;
  record_ = r;
  new_history_ = new_history;
  files_ = std::move(files);
  return RC_OK;
}

int RecordBuild::seal() {
  if (files_ == nullptr) return RC_IO;
  std::string history = record_history_dir(game_dir_);
  std::string name = record_name(record_.turn);
  std::string temp = history + name + ".temp/";
  bool ok = files_->sync();
  files_.reset();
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
  if (files_ == nullptr) return;
  files_.reset();  // closes the files written
  std::string temp = record_history_dir(game_dir_) + record_name(record_.turn) + ".temp";
  (void)dir_remove_all(temp.c_str());
}

int record_begin(const std::string& game_dir, const TurnRecord& r, bool with_tables) {
  RecordBuild build;
  return build.write(game_dir, r, with_tables) == RC_OK && build.seal() == RC_OK ? RC_OK : RC_IO;
}

int record_add_tables(const std::string& game_dir, long turn) {
  std::string dir = record_dir(game_dir, turn);
  RecordFiles files(dir);
  std::vector<std::string> tables;
  for (const char* t : kRecordTables) {
    std::string live = game_dir + t;
    if (file_size_of(live.c_str()) < 0) continue;
    if (!files.copy(live, t)) return RC_IO;
    tables.push_back(std::move(live));
  }
  // The copies and the tables reach the disk before the manifest lists the
  // copies, and the manifest before the directory's entries.
  bool ok = files.sync(false) && files_sync_written(tables) && manifest_add(dir, files.entries()) &&
            record_sync_dir(game_dir) && record_sync_dir(dir);
  return ok ? RC_OK : RC_IO;
}

int record_finish(const std::string& game_dir, long turn, const std::string& report,
                  const std::vector<std::string>& in_place) {
  std::string dir = record_dir(game_dir, turn);
  // The report's copy goes to the disk with the files written in place,
  // then the manifest lists it; the marker comes last, once all of that and
  // the directories' entries are on the disk.
  RecordFiles files(dir);
  bool ok = report.empty() || files.copy(report, "report.data");
  for (const std::string& f : in_place) ok = ok && file_sync_named(f.c_str());
  ok = ok && files.sync(false);
  if (!report.empty()) ok = ok && manifest_add(dir, files.entries());
  if (!report.empty() || !in_place.empty()) {
    ok = ok && record_sync_dir(game_dir) && record_sync_dir(dir);
  }
  ok = ok && file_make_empty((dir + "finished").c_str());
  ok = ok && record_sync_dir(dir);
  return ok ? RC_OK : RC_IO;
}

int record_take_back(const std::string& game_dir, long turn) {
  std::vector<std::string> tables;
  for (const char* t : kRecordTables) {
    tables.push_back(game_dir + t);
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
    if (file_in_the_way(kept.c_str())) {
      // A plain file is copied under the scratch name and renamed into
      // place, so that a stop half way leaves the old file or the new one,
      // never a torn one.  A symbolic link the operator made is written
      // through, as ever.
      std::string scratch = scratch_of(game_dir, t);
      bool through = file_in_the_way(live.c_str()) && !file_is_plain(live.c_str());
      // The record's file is read only as a plain file, and the scratch
      // file made afresh, never through a link planted under its name.
      ok = ok && file_is_plain(kept.c_str()) &&
           (through ? file_copy_synced(kept.c_str(), live.c_str())
                    : file_copy_plain_new(kept.c_str(), scratch.c_str(), 0666) &&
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
