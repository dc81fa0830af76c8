// corvanth-report: shows the records of a game's report.data, as readable
// text grouped by addressee or as one JSON object per record.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "group_spool.h"
#include "orders_file.h"
#include "report_split.h"
#include "report_text.h"
#include "tool_cli.h"
#include "tool_output.h"
#include "util/result.h"

namespace {

// Reads one report file, keeps the records that pass the selection and sends them to split files,
// JSON lines or grouped text. The read status is held until the end, so the JSON and text forms
// still show the records obtained from a damaged file before main reports the error. The split
// form is stricter and writes only after a successful read.
constexpr char kTool[] = "corvanth-report";

void print(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
}

}  // namespace

namespace {

int run(int argc, char** argv) {
  CLI::App app{
      "Shows the records of GAMEDIR/report.data (or of the file given with --file): readable "
      "text grouped by the empire or player each record is addressed to, or with --json one "
      "JSON object per line and record.",
      kTool};
  std::string gamedir, file, split;
  bool json = false;
  ReportSelection selection;
  auto* dir_opt = app.add_option("GAMEDIR", gamedir, "the game's directory");
  auto* file_opt = app.add_option(
      "--file", file,
      "read this report file instead (with GAMEDIR too: a report of that game, for --split)");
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
    // The files ready to mail never go among the game's own: neither the
    // game named nor the one the report file belongs to.
    std::vector<std::string> games;
    if (dir_opt->count() > 0) games.push_back(orders_file_prefix(gamedir));
    if (file_opt->count() > 0) {
      if (std::optional<std::string> of = tool_game_dir_of(file)) games.push_back(*of);
    }
    std::string error;
    for (const std::string& game : games) {
      if (int rc = tool_output_dir_allowed(split, game, error); rc != RC_OK) {
        return tool_fail(kTool, error, rc);
      }
    }
  }
  // The report is read one record at a time: whatever its size, only a
  // record and a bounded part of the output are held in memory (the rest of
  // a grouped output waits in a scratch file without a name).
  constexpr std::size_t kHeldBytes = 8 << 20;
  ReportFile read;
  if (!split.empty()) {
    // Files ready to mail are whole: a damaged report splits into none.
    // The game the report belongs to: GAMEDIR, else the directory of the file
    // (a game's, or a record's of one).
    std::string dir = dir_opt->count() == 0 ? file.substr(0, file.rfind('/') + 1) : gamedir;
    SplitHeader header = split_header(orders_file_prefix(dir), name);
    // What does not fit in memory waits beside the files it becomes.
    const bool made = ::mkdir(split.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) {
      return tool_fail(
          kTool, "cannot make the directory " + split + ": mkdir: " + std::strerror(errno), RC_IO);
    }
    GroupSpool spool(split, kHeldBytes);
    ReportSplitter splitter(header, json, spool);
    std::string error;
    bool spooled = true;
    read = report_file_walk(name, [&](const report& r) {
      spooled = !report_selected(r, selection) || splitter.add(r);
      return spooled;
    });
    if (made && (!spooled || read.rc != RC_OK)) ::rmdir(split.c_str());
    if (!spooled) return tool_fail(kTool, spool.error(), RC_IO);
    if (read.rc == RC_OK) {
      std::vector<std::string> written;
      int rc = report_split_write(
          split, splitter.names(),
          [&](std::size_t g, int fd) {
            return splitter.read(g, [&](std::string_view bytes) { return write_fd(fd, bytes); });
          },
          written, error);
      for (const std::string& w : written) print(w + "\n");
      std::fflush(stdout);
      if (rc != RC_OK) return tool_fail(kTool, error, rc);
    }
  } else if (json) {
    read = report_file_walk(name, [&](const report& r) {
      if (report_selected(r, selection)) print(report_json(r) + "\n");
      return true;
    });
  } else {
    // The game's bounds, where its detail.data is at hand, mark a map view's edge.
    const std::string dir = dir_opt->count() > 0 ? gamedir : file.substr(0, file.rfind('/') + 1);
    std::optional<GalaxyBounds> galaxy = report_galaxy_of(orders_file_prefix(dir));
    GroupSpool spool("", kHeldBytes);
    bool spooled = true;
    read = report_file_walk(name, [&](const report& r) {
      spooled =
          !report_selected(r, selection) || report_text_add(spool, r, galaxy ? &*galaxy : nullptr);
      return spooled;
    });
    if (!spooled) return tool_fail(kTool, spool.error(), RC_IO);
    if (read.rc == RC_OK && spool.size() == 0) print(report_text_empty);
    for (std::size_t g = 0; g < spool.size(); ++g) {
      if (!spool.read(g, [](std::string_view bytes) {
            return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
          })) {
        return tool_fail(kTool, spool.error(), RC_IO);
      }
    }
  }
  std::fflush(stdout);
  return read.rc == RC_OK ? RC_OK : tool_fail(kTool, read.error, read.rc);
}

}  // namespace

int main(int argc, char** argv) {
  return tool_main(kTool, [&] { return run(argc, argv); });
}
