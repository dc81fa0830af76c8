// corvanth-admin: the records `repair` keeps of the files it changed,
// history/repair-NNNN-T/ beside the turn records (layout in
// src/record/RECORD.md), found, written and put back.  `repair --undo` and
// `rollback` both undo repairs through these.
#pragma once

#include <string>
#include <vector>

// One repair record: made after turn `after` (the latest turn record then)
// at unix time `time`.
struct RepairRecord {
  std::string name;  // "repair-NNNN-T"
  long after = 0;
  long long time = 0;
  std::string dir;        // its directory, ending in '/'
  std::string repaired;   // its record's `repaired` line: the indexes built anew
  bool finished = false;  // its marker `finished` is present
};

// The repair records in the game's history/, oldest first (by turn, then
// time).  A half-built one (repair-*.temp) is not a record; one without its
// `finished` marker is (its files were complete before the repair changed
// anything; only the repair itself stopped half way).
std::vector<RepairRecord> repair_records(const std::string& game_dir);

// Writes `bytes` to dir + name durably: under dir + tmp_name first, synced,
// renamed, the directory synced.  False on failure (no scratch file left).
[[nodiscard]] bool repair_write_file(const std::string& dir, const std::string& name,
                                     const std::string& tmp_name, const std::string& bytes);

// Puts the game's six table files back as the repair record `r` keeps them
// (a file the record lacks was missing before the repair and is removed),
// each whole under its pack scratch name and renamed into place, so a stop
// half way leaves every file either as repaired or as before.  0, or a status
// after one error line.
[[nodiscard]] int repair_put_back(const std::string& game_dir, const RepairRecord& r);

// Moves the repair record `r` into the directory `aside` (ending in '/',
// existing), both directories synced.  False on failure.
[[nodiscard]] bool repair_move_aside(const std::string& game_dir, const RepairRecord& r,
                                     const std::string& aside);
