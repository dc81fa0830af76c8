// Per-player reports, ready to mail: the records of one report file split
// into one file per empire (and one per player for join results), each
// beginning with a header that names the game, the turn and the date.  For
// corvanth-report --split.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/report.h"
#include "group_spool.h"
#include "report_text.h"

// What every file's header says.
struct SplitHeader {
  std::string game;          // the game's name, or "unknown"
  std::optional<long> turn;  // none when the turn of the report is not known
  std::string date;          // "YYYY-MM-DD HH:MM", local time
  // The empire each player joined as in that turn, from the turn's orders
  // on record: a player whose join orders name one empire only.  The join
  // result of such a player goes into that empire's file.
  std::map<int32_t, std::string> joined_as;
  // The game's bounds, for the map views (none without its detail.data).
  std::optional<GalaxyBounds> galaxy;
};

// The turn of the latest finished record of the game in `dir` (a prefix):
// the `turn N` line of history/NNNN/record with the highest NNNN that holds
// a record file with a valid turn line; none without any.
std::optional<long> split_latest_turn(const std::string& dir);

// The record directory (history/NNNN/ of the game in `dir`) whose
// report.data is the file `report_name`, the same file or the same bytes (a
// report written again from its record, a copy); empty when none is.
std::string split_record_of(const std::string& dir, const std::string& report_name);

// The header for the report file `report_name` of the game in `dir` (or of
// the game whose record holds it, when `dir` is the record's directory):
// the name from its detail.data; the turn and the date of the record that
// holds the report (split_record_of), with the joins of that turn's orders.
// A report that no record holds: in a game whose records keep no reports,
// the turn of split_latest_turn, else none; and the time the report file
// was last written.
SplitHeader split_header(const std::string& dir, const std::string& report_name);

// The text of a time as the header shows it.
std::string split_date(std::time_t when);

struct SplitFile {
  std::string name;   // the file's name, without a directory
  std::string bytes;  // its contents
};

// One file per addressee in the order each first appears: "empire-NAME.txt"
// (or .jsonl) for an empire, "player-ID.txt" for the join results of a
// player.  NAME keeps the letters, digits, '-' and '_' of the empire name and
// writes every other byte as %HH, so no name can hold a path separator or
// begin with a dot; a name that differs from an earlier one only in letter
// case gets "-2", "-3", ... so none collide on a file system that ignores
// case.  A join result of a player in header.joined_as goes into the file of
// the empire it joined as.  Text files hold the header and the records as corvanth-report
// shows them; JSON files a header object and one line per record.
std::vector<SplitFile> report_split(const std::vector<report>& records, const SplitHeader& header,
                                    bool json);

// report_split one record at a time, for a report of any size: each file's
// bytes gather in `spool`, a text file's in one group for each addressee
// heading it holds (a player's join result in its empire's file comes under
// the player's own heading, as corvanth-report groups it), a JSON file's in
// one group.
class ReportSplitter {
 public:
  ReportSplitter(const SplitHeader& header, bool json, GroupSpool& spool)
      : header_(header), json_(json), spool_(spool) {}
  // Adds the record to its addressee's file; false when the spool fails.
  [[nodiscard]] bool add(const report& r);
  // The file names, in the order of the files.
  std::vector<std::string> names() const;
  // Hands the bytes of file `i` (of names()) to `out` in order, a piece at
  // a time; false when the spool cannot be read or `out` gives false.
  [[nodiscard]] bool read(std::size_t i, const std::function<bool(std::string_view)>& out);

 private:
  struct File {
    std::string stem;
    bool player = false;
    std::string empire;  // the empire's name, for an empire's file
    std::string to;      // "Empire NAME" or "Player ID", as corvanth-report heads its groups
    std::vector<std::size_t> groups;  // its groups of the spool, in order
  };
  const SplitHeader& header_;
  bool json_;
  GroupSpool& spool_;
  std::vector<File> files_;
  std::map<std::string, std::size_t> index_;  // a file's addressee key: its number
};

// Writes each file into the directory `dir` (made if missing), each under a
// scratch name, synced and renamed into place; `written` gets the full name
// of each file written.  0, or 3 with `error` naming what failed.
int report_split_write(const std::string& dir, const std::vector<SplitFile>& files,
                       std::vector<std::string>& written, std::string& error);
// The same for files whose bytes come from `fill(i, fd)`, which writes the
// bytes of the file names[i] to the descriptor fd (false on failure, errno
// set).  Each file is made without a name and given its name only once it
// is whole and on the disk, so an interrupted split leaves no scratch
// files (where the file system cannot make files without a name, a scratch
// name is used and removed on failure).
int report_split_write(const std::string& dir, const std::vector<std::string>& names,
                       const std::function<bool(std::size_t, int)>& fill,
                       std::vector<std::string>& written, std::string& error);
