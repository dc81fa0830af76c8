// Making, finishing, removing and restoring turn records (layout in
// src/host/RECORD.md).  Every step is durable: files and the directories
// they are named in are synced before a step counts as done.
#pragma once

#include <string>

#include "host/record.h"

// Builds the record `r` (its turn, kind, seed, start time) in the game
// directory: history/NNNN.temp/ with copies of the six table files (those
// present; `with_tables` false leaves them out, as the create's record
// starts), detail.data and orders.data (when present), and the record file;
// every file written first, then each synced, the directory synced, renamed
// to history/NNNN/, history/ synced.  A leftover *.temp record is removed
// first.  0, or 3 with no partial record left behind.
[[nodiscard]] int record_begin(const std::string& game_dir, const TurnRecord& r, bool with_tables);

// Copies the six table files of the game into the record of `turn` (the
// create's record, after the create made them), then puts the game's table
// files, the game directory, the copies and the record's directory on the
// disk.  0 or 3.
[[nodiscard]] int record_add_tables(const std::string& game_dir, long turn);

// Completes the record of `turn`: `report` (a file name, or empty for none;
// its bytes already on the disk) as report.data, a second name of the same
// file where the file system allows it, else a synced copy; then the marker
// `finished`.  Each entry is synced before the next step.  0 or 3.
[[nodiscard]] int record_finish(const std::string& game_dir, long turn, const std::string& report);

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
