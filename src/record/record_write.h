// Making, finishing, removing and restoring turn records (layout in
// src/record/RECORD.md).  Every step is durable: files and the directories
// they are named in are synced before a step counts as done.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "record/record.h"

// Builds the record `r` (its turn, kind, seed, start time) in the game
// directory: history/NNNN.temp/ with read-only copies of the six table
// files (those present; `with_tables` false leaves them out, as the
// create's record starts), detail.data and orders.data (when present; a
// table or detail.data with the very bytes the latest record keeps of it,
// as its manifest vouches, is a second name of that record's file), the
// record file and the manifest listing them; every file written first,
// then each synced, the directory synced, renamed to history/NNNN/,
// history/ synced.  No file of the record is a file of the game.  A table
// name that is a symbolic link is copied from its target.  A leftover
// *.temp record is removed first.  0, or 3 with no partial record left
// behind.
[[nodiscard]] int record_begin(const std::string& game_dir, const TurnRecord& r, bool with_tables);

class RecordFiles;

// record_begin in two steps, so that work which changes no file can go on
// while the record's files are on their way to the disk: write() makes the
// directory and writes its files (nothing synced yet), seal() does the rest
// (the syncs, the rename).  Until the record is sealed nothing may change a
// file of the game.  A build neither sealed nor dropped is removed when it
// goes.
class RecordBuild {
 public:
  RecordBuild();
  ~RecordBuild();
  RecordBuild(const RecordBuild&) = delete;
  RecordBuild& operator=(const RecordBuild&) = delete;
  // 0, or 3 with nothing left of the record.
  [[nodiscard]] int write(const std::string& game_dir, const TurnRecord& r, bool with_tables);
  // True between a write that succeeded and its seal or drop.
  bool pending() const { return files_ != nullptr; }
  // 0, or 3 with nothing left of the record.
  [[nodiscard]] int seal();
  // Removes the record written and not sealed.
  void drop();

 private:
  std::string game_dir_;
  TurnRecord record_;
  bool new_history_ = false;  // history/ was made by this record: the game directory is synced too
  std::unique_ptr<RecordFiles> files_;
};

// Gives the record of `turn` (the create's, unfinished) read-only copies of
// the six table files of the game as the create made them, added to its
// manifest, then puts the tables, the game directory and the record's
// directory on the disk.  0 or 3.
[[nodiscard]] int record_add_tables(const std::string& game_dir, long turn);

// Completes the record of `turn`: a read-only copy of `report` (a file
// name, or empty for none) as report.data, and the files `in_place` (the
// game's tables as the turn left them), put on the disk; then the report
// added to the manifest and, when either is given, the game directory and
// the record's directory synced; then the marker `finished`, synced.  Each
// step is on the disk before the next.  0 or 3.
[[nodiscard]] int record_finish(const std::string& game_dir, long turn, const std::string& report,
                                const std::vector<std::string>& in_place = {});

// Takes back the record of `turn` made by record_begin (a turn that did not
// happen) once the game's tables are on the disk (a pack may have rebuilt
// an index since).  3, with the record left as it was, when they cannot be
// put there; otherwise record_remove's result.
[[nodiscard]] int record_take_back(const std::string& game_dir, long turn);

// Removes the record of `turn` (a turn that did not happen): renamed to
// NNNN.temp, history/ synced, then removed.  0 or 3.
[[nodiscard]] int record_remove(const std::string& game_dir, long turn);

// Puts the game's six table files back as the record of `turn` holds them
// (each a synced copy under its pair's scratch name renamed into place; a
// file the record lacks is removed), removes the tables' scratch files, and
// syncs the game directory.  0 or 3.
[[nodiscard]] int record_restore_tables(const std::string& game_dir, long turn);

// Removes leftover history/*.temp records.  0 or 3.
[[nodiscard]] int record_clean(const std::string& game_dir);

// Syncs `dir`'s entries and those of its parent directory's entry for it.
[[nodiscard]] bool record_sync_dir(const std::string& dir);
