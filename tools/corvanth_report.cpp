// corvanth-report: shows the records of a game's report.data, as readable
// text grouped by addressee or as one JSON object per record.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "orders_file.h"
#include "report_text.h"
#include "tool_cli.h"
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
  std::string gamedir, file;
  bool json = false;
  ReportSelection selection;
  auto* dir_opt = app.add_option("GAMEDIR", gamedir, "the game's directory");
  auto* file_opt =
      app.add_option("--file", file, "read this report file instead")->excludes(dir_opt);
  app.add_flag("--json", json, "one JSON object per line and record");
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
  ReportFile read = report_file_read(name);
  std::vector<report> chosen;
  for (const report& r : read.records) {
    if (report_selected(r, selection)) chosen.push_back(r);
  }
  if (json) {
    for (const report& r : chosen) print(report_json(r) + "\n");
  } else if (read.rc == RC_OK || !chosen.empty()) {
    print(report_text(chosen));
  }
  std::fflush(stdout);
  return read.rc == RC_OK ? RC_OK : tool_fail(kTool, read.error, read.rc);
}
