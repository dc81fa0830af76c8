// Reading a whole report file and showing its records, for the
// corvanth-report tool: readable text grouped by addressee, or one JSON
// object per record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exchange/report.h"

// The records of one report file, in file order, up to its end or its damage.
struct ReportFile {
  std::vector<report> records;
  int rc = 0;         // 0 read to its end; 3 cannot open; 4 wrong magic or damaged; 9 no memory
  std::string error;  // what went wrong, naming the file and, for damage, the byte offset
};

ReportFile report_file_read(const std::string& name);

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

// One record as a JSON object on one line (no line end): "kind" (its name),
// "letter", then every field of the kind, lists as "entries" arrays.  A name
// or text that is not valid UTF-8 shows its bad bytes as U+FFFD and is
// followed by the field NAME_hex holding all its bytes in hexadecimal.
std::string report_json(const report& r);

// The grid lines of a map view record: 15 by 15 cells around its centre,
// then the legend.  Each line starts with `indent` and ends with '\n'.
std::string report_map_grid(const report& r, const std::string& indent,
                            const GalaxyBounds* galaxy = nullptr);
