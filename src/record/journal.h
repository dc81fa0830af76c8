// The rollback journal: a change of the game's files and of its history/
// that happens whole or not at all (layout in src/record/RECORD.md).  Its
// every input is copied into history/rollback.temp/ and put on the disk, the
// directory is renamed to history/rollback/ (from then on the change counts
// as made), and only then are the game's files and records changed, each
// step one that can be made again.  A run stopped before the rename leaves
// garbage that record_clean removes: the game is as before.  A run stopped
// after it is completed by journal_complete: the game is as after.
#pragma once

#include <string>
#include <vector>

#include "record/manifest.h"

// One file the change puts in place in the game directory.
struct JournalPut {
  std::string name;    // the game file ("planet.data", "orders.data", ...)
  std::string source;  // the file whose bytes it gets (a record's file)
  // The source's entry in its record's manifest: the copy must have this
  // size and checksum.  Null for a source without a manifest.
  const ManifestEntry* expected = nullptr;
};

struct JournalPlan {
  // The directory under history/ that takes what is moved aside
  // ("undone-0003-1700000000"); made by the change.
  std::string aside;
  // Game files copied into the aside directory as they are now (those
  // present).
  std::vector<std::string> keep;
  // Names under history/ (records) moved into the aside directory.
  std::vector<std::string> move;
  std::vector<JournalPut> put;
  // Game files removed (those present).
  std::vector<std::string> remove;
};

// "<game_dir>history/rollback/": where a change that counts stands until it
// is complete.
std::string journal_dir(const std::string& game_dir);

// True if a change that counts is not complete yet.
bool journal_pending(const std::string& game_dir);

// Writes the journal of `plan` and seals it: from its return on, the change
// counts.  The sources are read as plain files, never through a symbolic
// link, and checked against `expected`.  0, or 3 (`*error` says which file
// and why) with the game and its history as they were.
[[nodiscard]] int journal_begin(const std::string& game_dir, const JournalPlan& plan,
                                std::string* error);

// Carries out the sealed journal of the game (as often as it takes: each
// step is made only where it is still to be made), then removes it.  0 (also
// when there is none), or 3 with `*error` naming the step that failed; the
// journal then stays for the next try.  `*aside`, when given, is set to the
// plan's aside directory.
[[nodiscard]] int journal_complete(const std::string& game_dir, std::string* error,
                                   std::string* aside = nullptr);
