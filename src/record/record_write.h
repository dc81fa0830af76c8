// Making, finishing, removing and restoring turn records (layout in
// src/record/RECORD.md).  Every step is durable: files and the directories
// they are named in are synced before a step counts as done.
#pragma once

#include <string>
#include <vector>

#include "record/record.h"

// Builds the record `r` (its turn, kind, seed, start time) in the game
// directory: history/NNNN.temp/ with the six table files (those present;
// `with_tables` false leaves them out, as the create's record starts) by
// second names, detail.data and orders.data (when present) copied, and the
// record file; every file written first, then each synced, the directory
// synced, renamed to history/NNNN/, history/ synced.  A table name that is
// a symbolic link is copied into the record instead and keeps its target;
// so is a table where the file system refuses a second name.  Then every
// table file of the game that has another name too gets a file of its own
// (record_renew_table), so that nothing written into the game's tables
// reaches the record or another name.  A leftover *.temp record is removed
// first.  0, or 3 with no partial record left behind.
[[nodiscard]] int record_begin(const std::string& game_dir, const TurnRecord& r, bool with_tables);

// record_begin in two steps, so that work which changes no file can go on
// while the record's files are on their way to the disk: write() makes the
// directory and writes its files (nothing synced yet), seal() does the rest
// (the syncs, the rename).  Until the record is sealed nothing may change a
// file of the game; after it, each table file the game shares with the
// record is to get a file of its own before it is written
// (record_renew_table), which a turn leaves to the first write of each
// (File::own_on_first_write).  A build neither sealed nor dropped is
// removed when it goes.
class RecordBuild {
 public:
  RecordBuild() = default;
  ~RecordBuild();
  RecordBuild(const RecordBuild&) = delete;
  RecordBuild& operator=(const RecordBuild&) = delete;
  // 0, or 3 with nothing left of the record.
  [[nodiscard]] int write(const std::string& game_dir, const TurnRecord& r, bool with_tables);
  // True between a write that succeeded and its seal or drop.
  bool pending() const { return batch_ != nullptr; }
  // 0, or 3 with nothing left of the record.
  [[nodiscard]] int seal();
  // Removes the record written and not sealed.
  void drop();

 private:
  class Batch;
  std::string game_dir_;
  TurnRecord record_;
  bool with_tables_ = false;
  bool new_history_ = false;  // history/ was made by this record: the game directory is synced too
  Batch* batch_ = nullptr;
};

// Gives the record of `turn` (the create's, unfinished) the six table files
// of the game as the create made them by second names (hard links; synced
// copies where the file system refuses links or a name is a symbolic link),
// then puts the tables, the game directory and the record's directory on
// the disk.  The next turn gives the game files of its own before it
// changes any (record_begin).  0 or 3.
[[nodiscard]] int record_add_tables(const std::string& game_dir, long turn);

// Completes the record of `turn`: `report` (a file name, or empty for none)
// as report.data, a second name of the same file where the file system
// allows it, else a synced copy; then puts the report, the files `in_place`
// (the game's tables the turn wrote in place) and, when either is given,
// the game directory and the record's directory on the disk; then the
// marker `finished`, synced.  Each step is on the disk before the next.
// 0 or 3.
[[nodiscard]] int record_finish(const std::string& game_dir, long turn, const std::string& report,
                                const std::vector<std::string>& in_place = {});

// Gives the game's table file `table` a file of its own with the same bytes
// when another name shares it (the record in `kept_dir`, history/NNNN/, or
// an operator's hard link): a copy under its pair's scratch name given the
// table's name once the old one is removed, not synced; nothing when no
// other name shares it.  False if that failed, with the table's old file
// under its name again (or, should even that fail, in the record alone).
[[nodiscard]] bool record_renew_table(const std::string& game_dir, const std::string& kept_dir,
                                      const char* table);

// Takes back the record of `turn` made by record_begin (a turn that did not
// happen) once the game's tables are on the disk: the files of their own
// they were given may not be yet, and until then the record holds the only
// copy there.  3, with the record left as it was, when they cannot be put
// there; otherwise record_remove's result.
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
