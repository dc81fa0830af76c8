// Test support: a configuration directory and game directories laid out the
// way an operator prepares them, inside a TempDir.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/testfs.h"

// A host set up under one TempDir: <root>/config/ holds corvanth.data (log
// file <root>/config/corvanth.log) and gamelist.data; each game lives in
// <root>/games/<dir>/ with its detail.data.
class HostFixture {
 public:
  HostFixture();

  const std::string& root() const { return dir_.path(); }
  // The configuration path, ending in '/'.
  std::string config() const { return dir_.path() + "/config/"; }
  std::string log_file() const { return config() + "corvanth.log"; }
  // The prefix of the game in directory `dir`, ending in '/'.
  std::string game(const std::string& dir) const { return dir_.path() + "/games/" + dir + "/"; }

  // Makes the game directory `dir` with `detail_text` as its detail.data and
  // adds it to the game list (the list is rewritten with every game added so far).
  std::string add_game(const std::string& dir, const std::string& detail_text);

  // Runs corvanth in the root directory with `-path <config>` first.
  ProgramRun run(const std::vector<std::string>& args) const;
  // Runs `corvanth create -game <name>`.
  ProgramRun create(const std::string& name) const { return run({"create", "-game", name}); }

  // The names of the files in the game directory `dir`, sorted; the turn
  // records (history/) are not among them.
  std::vector<std::string> game_files(const std::string& dir) const;
  // Every file of the game directory `dir` with its bytes.
  std::map<std::string, std::string> game_contents(const std::string& dir) const;

  // What a command prints up to and including the detail file of the game
  // in `game_dir`: the banner, its heading, then the configuration, game list
  // and detail file lines.
  std::string load_transcript(const std::string& heading, const std::string& game_dir) const;

 private:
  void write_game_list() const;

  TempDir dir_;
  std::vector<std::string> games_;
};

// A detail file text: the name line, then the given extra lines.
std::string detail_text(const std::string& name, const std::vector<std::string>& lines = {});

// One line of the log: its prefix character, its time ("HH:MM:SS") and its text.
struct LogLine {
  char prefix = 0;
  std::string time;
  std::string text;
};

// One run in the log: the header after the empty line, and the run's lines.
struct LogRun {
  std::string header;
  std::vector<LogLine> lines;
};

// Splits a log file's text into runs.  A line that is neither a header nor of
// the shape "P HH:MM:SS  text" is kept with prefix 0 and the whole line as text.
std::vector<LogRun> parse_log(const std::string& text);
