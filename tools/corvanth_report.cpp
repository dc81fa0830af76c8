// corvanth-report: shows the records of a game's report.data, as readable
// text grouped by addressee or as one JSON object per record.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "orders_file.h"
#include "report_split.h"
#include "report_text.h"
#include "tool_cli.h"
#include "tool_output.h"
#include "util/result.h"

namespace {

constexpr char kTool[] = "corvanth-report";

void print(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Shows the records of GAMEDIR/report.data (or of the file given with --file): readable "
      "text grouped by the empire or player each record is addressed to, or with --json one "
      "JSON object per line and record.",
      kTool};
  std::string gamedir, file, split;
  bool json = false;
  ReportSelection selection;
  auto* dir_opt = app.add_option("GAMEDIR", gamedir, "the game's directory");
  auto* file_opt =
      app.add_option("--file", file, "read this report file instead")->excludes(dir_opt);
  app.add_flag("--json", json, "one JSON object per line and record");
  app.add_option("--split", split,
                 "write one file per empire (and per player for joins) into this directory, "
                 "each with a header naming the game, the turn and the date, and print their "
                 "names");
  app.add_option("--empire", selection.empires,
                 "only the records addressed to this empire (may be repeated)")
      ->allow_extra_args(false);
  app.add_option("--player", selection.players,
                 "only the join records of this player id (may be repeated)")
      ->allow_extra_args(false);
  app.footer("See corvanth-report(1) for the output forms and the exit statuses.");
  if (int rc = tool_parse(app, argc, argv, kTool); rc >= 0) return rc;
  if (dir_opt->count() == 0 && file_opt->count() == 0) {
    return tool_fail(kTool, "give a GAMEDIR or --file FILE (see --help)", RC_BAD);
  }

  const std::string name =
      file_opt->count() > 0 ? file : orders_file_prefix(gamedir) + "report.data";
  if (!split.empty()) {
    // The files ready to mail never go among the game's own.
    std::optional<std::string> game =
        file_opt->count() > 0 ? tool_game_dir_of(file) : orders_file_prefix(gamedir);
    std::string error;
    if (int rc = game ? tool_output_dir_allowed(split, *game, error) : RC_OK; rc != RC_OK) {
      return tool_fail(kTool, error, rc);
    }
  }
  ReportFile read = report_file_read(name);
  std::vector<report> chosen;
  for (const report& r : read.records) {
    if (report_selected(r, selection)) chosen.push_back(r);
  }
  if (!split.empty() && read.rc == RC_OK) {
    // Files ready to mail are whole: a damaged report splits into none.
    std::string dir = file_opt->count() > 0 ? file.substr(0, file.rfind('/') + 1) : gamedir;
    SplitHeader header = split_header(orders_file_prefix(dir), name);
    std::vector<std::string> written;
    std::string error;
    int rc = report_split_write(split, report_split(chosen, header, json), written, error);
    for (const std::string& w : written) print(w + "\n");
    std::fflush(stdout);
    if (rc != RC_OK) return tool_fail(kTool, error, rc);
  } else if (!split.empty()) {
    // nothing written; the error follows
  } else if (json) {
    for (const report& r : chosen) print(report_json(r) + "\n");
  } else if (read.rc == RC_OK || !chosen.empty()) {
    print(report_text(chosen));
  }
  std::fflush(stdout);
  return read.rc == RC_OK ? RC_OK : tool_fail(kTool, read.error, read.rc);
}
