// Reading a whole report file and showing its records, for the
// corvanth-report tool: readable text grouped by addressee, or one JSON
// object per record.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exchange/report.h"
#include "group_spool.h"

// The records of one report file, in file order, up to its end or its damage.
struct ReportFile {
  std::vector<report> records;
  int rc = 0;         // 0 read to its end; 3 cannot open; 4 wrong magic or damaged; 9 no memory
  std::string error;  // what went wrong, naming the file and, for damage, the byte offset
};

ReportFile report_file_read(const std::string& name);

// Reads the report file `name` one record at a time, handing each to
// `visit` (false stops the walk there), so that only one record is held at
// a time.  rc and error as report_file_read gives them; records are left empty.
ReportFile report_file_walk(const std::string& name,
                            const std::function<bool(const report&)>& visit);

// The records a reader asked for: those addressed to one of `empires`
// (letter case of A to Z ignored) or, for joins, to one of `players`.
// An empty selection takes every record.
struct ReportSelection {
  std::vector<std::string> empires;
  std::vector<int32_t> players;
};
bool report_selected(const report& r, const ReportSelection& selection);

// The kind's name ("arrival", "join_refused", ...), or null for an unknown kind.
const char* report_kind_name(char kind);

// Who a record is addressed to, as the heading of its group: "Empire NAME",
// or "Player ID" for joins.
std::string report_addressee(const report& r);

// A galaxy's bounds, from its game's detail.data: x from xmin to xmax - 1,
// y from ymin to ymax - 1.
struct GalaxyBounds {
  int xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};
// The bounds of the game in `dir` (a prefix), when its detail.data can be read.
std::optional<GalaxyBounds> report_galaxy_of(const std::string& dir);

// The records as readable text: grouped by addressee in the order each first
// appears, each record one line in file order, lists as aligned tables, a
// message's lines under it, and a map view as a grid around its centre with
// a legend (with the galaxy's bounds, the cells beyond its edge marked).
std::string report_text(const std::vector<report>& records, const GalaxyBounds* galaxy = nullptr);

// report_text one record at a time: adds the record's lines to its
// addressee's group of `spool` (a group's heading first, after an empty line
// unless it is the first group).  The groups read in order are the text
// report_text gives, or "no records\n" when there is none (report_text_empty).
[[nodiscard]] bool report_text_add(GroupSpool& spool, const report& r,
                                   const GalaxyBounds* galaxy = nullptr);
inline constexpr char report_text_empty[] = "no records\n";

// The heading of a record's group (report_addressee) with its line end, and
// the record's own lines under it.
std::string report_text_heading(const report& r);
std::string report_text_record(const report& r, const GalaxyBounds* galaxy = nullptr);

// One record as a JSON object on one line (no line end): "kind" (its name),
// "letter", then every field of the kind, lists as "entries" arrays.  A name
// or text that is not valid UTF-8 shows its bad bytes as U+FFFD and is
// followed by the field NAME_hex holding all its bytes in hexadecimal.
std::string report_json(const report& r);

// The grid lines of a map view record: 15 by 15 cells around its centre,
// then the legend.  Each line starts with `indent` and ends with '\n'.
std::string report_map_grid(const report& r, const std::string& indent,
                            const GalaxyBounds* galaxy = nullptr);
