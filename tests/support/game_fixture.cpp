// Test support: configuration and game directories for end-to-end tests.
#include "support/game_fixture.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "support/console_text.h"

// Builds the tree a host needs under a TempDir, runs the program on it and turns the results into
// values a test can compare. The constructor writes the main configuration file and a list without
// games; add_game() then makes a game directory and rewrites that list from games_. run() puts the
// configuration path ahead of the caller's arguments, game_files() and game_contents() read a game
// back, and parse_log() works on text alone.
HostFixture::HostFixture() {
  make_dir(config());
  write_file(config() + "corvanth.data", "logfile " + log_file() + "\n");
  write_game_list();
}

std::string HostFixture::add_game(const std::string& dir, const std::string& text) {
  std::string prefix = game(dir);
  make_dir(prefix);
  write_file(prefix + "detail.data", text);
  games_.push_back(prefix);
  write_game_list();
  return prefix;
}

// Writes the whole list anew, with the games in the order they were added. With games_ still empty
// only the comment line is written.
void HostFixture::write_game_list() const {
  std::string list = "; games of this test\n";
  for (const auto& g : games_) list += g + "\n";
  write_file(config() + "gamelist.data", list);
}

ProgramRun HostFixture::run(const std::vector<std::string>& args) const {
#ifdef CORVANTH_BIN
  std::vector<std::string> all{"-path", config()};
  all.insert(all.end(), args.begin(), args.end());
  return run_wrapped(CORVANTH_BIN, all, root());
#else
  (void)args;
  return ProgramRun{};
#endif
}

std::string HostFixture::load_transcript(const std::string& heading,
                                         const std::string& game_dir) const {
  return kBanner + "* " + heading + "\n" + "- Config file " + config() +
         "corvanth.data read successfully\n" + "- Game list " + config() +
         "gamelist.data read successfully\n" + "- Detail file " + game_dir +
         "detail.data read successfully\n";
}

std::string detail_text(const std::string& name, const std::vector<std::string>& lines) {
  std::string text = "name " + name + "\n";
  for (const auto& l : lines) text += l + "\n";
  return text;
}

std::vector<std::string> HostFixture::game_files(const std::string& dir) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(game(dir))) {
    // The turn records are the host's own, not files that front ends read.
    if (entry.path().filename() == "history") continue;
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives no fixed order, so the names are sorted to make results comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> HostFixture::game_contents(const std::string& dir) const {
  std::map<std::string, std::string> contents;
  for (const auto& name : game_files(dir)) contents[name] = read_file(game(dir) + name);
  return contents;
}

namespace {

// Checks the shape only, eight characters with colons at 2 and 5, so 99:99:99 passes too.
bool is_time(const std::string& s) {
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return false;
  for (int i : {0, 1, 3, 4, 6, 7}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<LogRun> parse_log(const std::string& text) {
  std::vector<LogRun> runs;
  std::istringstream in(text);
  bool after_empty = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      after_empty = true;
      continue;
    }
    // A header counts only directly after an empty line. The marker is ten dashes and two spaces,
    // so the header text starts at 12.
    if (after_empty && line.rfind("----------  ", 0) == 0) {
      runs.push_back(LogRun{line.substr(12), {}});
    } else {
      // Lines ahead of the first header go into a run with an empty header, so none is lost.
      if (runs.empty()) runs.emplace_back();
      LogLine l;
      // In "I 12:34:56  ready" the prefix is at 0, the time at 2 to 9, two spaces at 10 and the
      // text from 12. The size test comes first because it guards these positions.
      if (line.size() >= 12 && line[1] == ' ' && is_time(line.substr(2, 8)) &&
          line.compare(10, 2, "  ") == 0) {
        l = LogLine{line[0], line.substr(2, 8), line.substr(12)};
      } else {
        l.text = line;
      }
      runs.back().lines.push_back(l);
    }
    after_empty = false;
  }
  return runs;
}
