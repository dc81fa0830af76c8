// The turn record: what every create and turn keeps in the game directory,
// under history/ (layout in src/record/RECORD.md).  This part finds and reads
// records; record_write.h makes, finishes and restores them.
#pragma once

#include <string>
#include <vector>

#include "data/table_names.h"
#include "record/manifest.h"

// The six table files a record keeps, in this order.
inline constexpr const auto& kRecordTables = kTableFiles;

enum class RecordKind { kCreate, kTurn };

// One record, as its `record` file and its marker say.
struct TurnRecord {
  long turn = -1;                       // 0 for the create, 1 for the first turn played
  RecordKind kind = RecordKind::kTurn;  // `kind create` or `kind turn`
  unsigned long seed = 0;               // the random generator's seed
  long long started = 0;                // unix seconds when the create or turn began
  bool finished = false;                // the marker file `finished` is present
  std::string dir;                      // the record's directory, ending in '/'
};

// "<game_dir>history/".
std::string record_history_dir(const std::string& game_dir);
// The record's directory name: the turn number in at least four digits ("0007").
std::string record_name(long turn);
// "<game_dir>history/NNNN/".
std::string record_dir(const std::string& game_dir, long turn);
// The path of `file` (a table file, "detail.data", "orders.data",
// "report.data", "record") in the record of `turn`.
std::string record_file(const std::string& game_dir, long turn, const char* file);

// The turn numbers of the records in the game directory, ascending; leftover
// half-built records (NNNN.temp) and other names are not records.  A game
// without history/ has none.  false if history/ exists but cannot be read.
[[nodiscard]] bool record_list(const std::string& game_dir, std::vector<long>* turns);

// Reads the record of `turn`.  0; 2 no such record; 3 its `record` file
// cannot be read; 10 that file is not as a record writes it.
[[nodiscard]] int record_read(const std::string& game_dir, long turn, TurnRecord* out);

// The latest record (the greatest number).  0; 2 none; 3 or 10 as record_read.
[[nodiscard]] int record_latest(const std::string& game_dir, TurnRecord* out);

// The text of a `record` file for `r` (its key value lines).
std::string record_text(const TurnRecord& r);

// Checks the files of the record `r` (read by record_read) against its
// manifest before anything is read from it.  The report of an unfinished
// record is not counted while the manifest does not list it yet: the turn
// stopped while it finished, and playing it again writes the report anew.
ManifestCheck record_verify(const TurnRecord& r);

// One line for a record that does not match its manifest: "the record
// <dir> does not match its manifest: <file>: <what differs>".
std::string record_mismatch(const TurnRecord& r, const ManifestCheck& check);
