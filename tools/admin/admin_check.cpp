// check: the integrity of one game's tables (with -game), or of the host's
// own files (without): the configuration, the game list and the detail file
// of every listed game.  Problems go to standard output, one a line; the
// status is 0 when there are none, 1 when there are, 2 when the game or the
// configuration directory could not be read at all.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "admin.h"
#include "admin_integrity.h"
#include "host/lock.h"
#include "record/record.h"
#include "services/config.h"
#include "services/detail.h"
#include "services/gamlst.h"
#include "services/textline.h"
#include "orders_text.h"
#include "tool_files.h"
#include "tool_show.h"
#include "util/result.h"

namespace {

// Checks either one game or the host's own files and turns the findings into an exit status. With
// a game, check_game joins three sources: the integrity check of the tables, the verification of
// each turn record, and whether the latest record was finished. Without one, HostCheck reads the
// configuration and then the game list, opening the detail file of each listed game it can reach.
// Findings are printed as they are met and the status is settled last, so one run reports as much
// as it can. Notes are printed too but leave the status alone.
constexpr int kClean = 0, kProblems = 1, kUnreadable = 2;

int check_game(const AdminGlobals& g) {
  AdminGame game;
  if (admin_find_game(g, game) != RC_OK) return kUnreadable;
  // Taken once, before any table is read, and used again below: while the host runs, an unfinished
  // latest record is expected and must not be reported as a broken turn.
  const bool running = lock_state(game.config.c_str()) == LOCK_LIVE;
  if (running) {
    std::cerr << kAdminTool << ": note: corvanth is running (it holds " << game.config
              << "corvanth.sem); a turn's tables may be half written while it runs\n";
  }
  IntegrityResult r = integrity_check(game.dir);
  for (const Problem& p : r.problems) std::cout << problem_line(p) << "\n";
  // Every record, each against its manifest.
  bool records_sound = true;
  std::vector<long> turns;
  // A history that cannot be listed counts as a problem (status 1), not as unreadable tables
  // (status 2); the loop below then works on whatever is in turns.
  if (!record_list(game.dir, &turns)) {
    std::cout << record_history_dir(game.dir) << ": cannot be read\n";
    records_sound = false;
  }
  for (long t : turns) {
    TurnRecord rec;
    int rc = record_read(game.dir, t, &rec);
    if (rc != RC_OK) {
      std::cout << record_file(game.dir, t, "record") << ": " << (rc == RC_IO ? "cannot be read" : "damaged")
                << "\n";
      records_sound = false;
      // One bad record does not end the loop; the later turns are still read and reported.
      // Verification is skipped because rec was not read successfully.
      continue;
    }
    ManifestCheck check = record_verify(rec);
    if (!check.ok()) {
      std::cout << rec.dir << check.message() << " (the record of turn " << t
                << " does not match its manifest)\n";
      records_sound = false;
    }
  }
  // A turn that did not finish (and is not running now) explains whatever
  // the tables show, and repair is not what mends it.
  bool unfinished = false;
  TurnRecord latest;
  // A latest record that cannot be had is passed over here without a message; this test only looks
  // for a record that was read and lacks its finished mark.
  if (!running && record_latest(game.dir, &latest) == RC_OK && !latest.finished) {
    const std::string what = latest.kind == RecordKind::kCreate ? std::string("the create")
                                                                : "turn " + std::to_string(latest.turn);
    std::cout << latest.dir << ": " << what << " did not finish; the tables may be half changed: "
              << "corvanth-admin recover -game " << game.name << " puts them right\n";
    unfinished = true;
  }
  // Unreadable tables outrank every other finding, so status 2 is given even if record problems
  // were printed above. The summary line below is reached only when nothing at all was found.
  if (r.unreadable) return kUnreadable;
  if (!r.problems.empty() || !records_sound || unfinished) return kProblems;
  // Adds a plain "s" unless the count is exactly 1: 0 gives "0 fleets", 1 gives "1 fleet".
  auto counted = [](long n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); };
  std::cout << game.name << ": the tables are consistent (" << counted(r.records[0], "empire") << ", "
            << counted(r.records[1], "planet") << ", " << counted(r.records[2], "fleet") << ")\n";
  return kClean;
}

// The lines of a text file as the host counts them (CR LF or LF ends one).
std::vector<std::string> text_lines(const std::string& bytes) {
  // Empty lines in the middle are kept, so index + 1 is the line number used in messages. A final
  // newline adds no extra line: "a\r\n\nb\n" gives "a", "" and "b". Only one CR is taken off the
  // end of a line.
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

bool is_directory(const std::string& path) {
  // stat follows symbolic links, so a link to a directory counts as one. Any failure of stat, such
  // as a missing path or a parent that may not be searched, gives false.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A word of a refused line as a message quotes it: short and escaped, since
// the file may be a link to one the operator did not mean to show (a
// keyword is at most 12 bytes long).
std::string excerpt(const std::string& word) {
  return show_excerpt(word, 12);
}

// What is wrong with a line that a command file refused, in words.
std::string why_no_command(const std::string& line, bool detail_file) {
  // Must come first: for a line without any other character, start below would be npos and no
  // valid index. An empty line gets this answer too.
  if (line.find_first_not_of(' ') == std::string::npos) return "a line of only spaces";
  std::size_t start = line.find_first_not_of(' ');
  if (line[start] == ';') return "a comment whose ';' is not in the first column";
  static const char* const kSwitches[] = {"nomovement", "noproduction", "novictory", "noorders"};
  // Without a space after the word, find gives npos and the count becomes huge; substr cuts it to
  // the end of the line, so the word is then the whole rest.
  std::string word = line.substr(start, line.find(' ', start) - start);
  if (detail_file) {
    for (const char* s : kSwitches) {
      // The line was already refused, so a known switch or keyword found here means the spacing
      // around it is at fault, not the word. That is why both lists are searched before the word
      // is called unknown.
      if (text_iequal(word, s)) {
        return std::string("the switch ") + s +
               " must stand alone on its line, with no space before or after it";
      }
    }
    static const char* const kKeywords[] = {"name", "planets", "xmin",    "xmax",
                                            "ymin", "ymax",    "maxdist", "speed"};
    for (const char* k : kKeywords) {
      if (text_iequal(word, k)) {
        return std::string("the keyword ") + k + " needs a space and a value after it";
      }
    }
    // Words are split at spaces alone, so "speed<tab>5" arrives here as one word that matches no
    // keyword; the tab is then named as the likely cause.
    if (word.find('\t') != std::string::npos) {
      return "unknown keyword " + excerpt(word) + " (only a space, not a tab, ends a keyword)";
    }
    return "unknown keyword " + excerpt(word) +
           " (keywords: name, planets, xmin, xmax, ymin, ymax, maxdist, speed; switches: "
           "nomovement, noproduction, novictory, noorders)";
  }
  return "unknown keyword " + excerpt(word) +
         " (the only keyword is logfile, then a space and the name)";
}

std::string detail_fault_text(const detail_fault& f) {
  // DETAIL_BAD_COMMAND has no case here: game_list explains it through why_no_command, which needs
  // the text of the refused line.
  switch (f.fault) {
    case DETAIL_NO_NAME:
      return "the game has no name (a line \"name NAME\" is needed)";
    case DETAIL_NO_PLANETS:
      return "planets is 0";
    case DETAIL_X_BOUNDS:
      return "xmin is not below xmax (the defaults are -20 and 20)";
    case DETAIL_Y_BOUNDS:
      return "ymin is not below ymax (the defaults are -20 and 20)";
    case DETAIL_NO_MAXDIST:
      return "maxdist is 0";
    case DETAIL_NO_SPEED:
      return "speed is 0";
    default:
      return "refused";
  }
}

class HostCheck {
 public:
  explicit HostCheck(std::string config) : config_(std::move(config)) {}

  int run() {
    // An empty prefix stands for the current directory and is not tested. A missing directory ends
    // the check with status 2, while a missing file inside it is an ordinary problem with status
    // 1.
    if (!config_.empty() && !is_directory(config_)) {
      std::cout << config_ << ": the configuration directory does not exist\n";
      return kUnreadable;
    }
    configuration();
    game_list();
    if (problems_ == 0) {
      std::cout << config_ << ": the configuration, the game list and " << games_
                << (games_ == 1 ? " detail file are" : " detail files are") << " sound\n";
      return kClean;
    }
    return kProblems;
  }

 private:
  // A line of 0 means the finding belongs to the file as a whole, and no line number is printed.
  // Each call raises the count that decides the status, so notes are written straight to std::cout
  // instead.
  void problem(const std::string& file, int line, const std::string& what) {
    ++problems_;
    std::cout << file << ": ";
    if (line > 0) std::cout << "line " << line << ": ";
    std::cout << what << "\n";
  }

  void configuration() {
    const std::string file = config_ + "corvanth.data";
    std::string bytes;
    if (!tool_read_file(file, bytes)) {
      problem(file, 0, "cannot be read; without it the host runs no command");
      return;
    }
    std::vector<std::string> lines = text_lines(bytes);
    // The default holds until a logfile line replaces it; with several such lines the last one
    // wins. A name from the file is taken as written, without the configuration prefix.
    std::string logfile = config_ + "corvanth.log";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The host reads the file in pieces of at most 1022 bytes.
      std::string_view text(lines[i]);
      if (text_is_blank(text) || text.front() == '\0') continue;
      std::string_view rest;
      std::string_view keyword = text_keyword(text, &rest);
      if (!text_iequal(keyword, "logfile")) {
        problem(file, static_cast<int>(i + 1), why_no_command(lines[i], false));
        continue;
      }
      // Drops the one byte between keyword and name. The test for an empty rest is needed because
      // substr(1) on an empty view throws; the name then becomes empty and is reported below.
      logfile = std::string(rest.empty() ? rest : rest.substr(1));
    }
    const int line = 0;
    if (logfile.empty()) {
      problem(file, line, "the log file name is empty; every run fails to open its log");
    } else {
      if (logfile.size() > static_cast<std::size_t>(CONFIG_LOGFILE_MAX)) {
        problem(file, line,
                "the log file name is longer than 71 characters; the host cuts it to " +
                    show_text(logfile.substr(0, CONFIG_LOGFILE_MAX)));
        // Cut before the directory is looked up, so that the directory tested is that of the name
        // the host really uses.
        logfile.resize(CONFIG_LOGFILE_MAX);
      }
      std::size_t slash = logfile.rfind('/');
      // "logs/run.log" gives "logs/", and a name without a slash gives the current directory. The
      // slash is kept so that "/run.log" gives "/" and not an empty string.
      std::string where = slash == std::string::npos ? "." : logfile.substr(0, slash + 1);
      if (!where.empty() && !is_directory(where)) {
        problem(file, line, "the directory of the log file " + show_text(logfile) + " does not exist");
      }
    }
  }

  void game_list() {
    const std::string file = config_ + "gamelist.data";
    std::string bytes;
    if (!tool_read_file(file, bytes)) {
      problem(file, 0, "cannot be read; without it the host finds no game");
      return;
    }
    std::vector<std::string> lines = text_lines(bytes);
    std::map<std::string, int> names;  // folded name -> line
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int line = static_cast<int>(i + 1);
      const std::string& dir = lines[i];
      if (text_is_blank(dir) || dir.front() == '\0') continue;
      if (dir.size() > static_cast<std::size_t>(GAMLST_DIR_MAX)) {
        problem(file, line, "a game directory longer than 71 characters");
        continue;
      }
      // Counts entries, not distinct games: a game listed twice counts twice. The number is
      // printed only when there are no problems, and then each counted entry has had its detail
      // file opened.
      ++games_;
      // Appended to the problems below because they are reported against detail.data, and the
      // operator also needs to know which game list line led there.
      const std::string listed = " (listed in line " + std::to_string(line) + " of " + file +
                                 "; until it is mended every command on every game stops)";
      // A prefix is used as it stands: its directory is the part up to its last '/'.
      const std::size_t slash = dir.rfind('/');
      // For "games/vega/" this is the whole entry; for "games/vega" it is "games/", and the detail
      // file is then looked for as "games/vegadetail.data".
      const std::string where = slash == std::string::npos ? "." : dir.substr(0, slash + 1);
      const bool slashed = !dir.empty() && dir.back() == '/';
      if (!is_directory(where)) {
        // A relative name is taken from the directory the command runs in, as
        // the host takes it; say so, since it is the usual reason it is missing.
        std::string relative;
        if (dir.front() != '/') {
          std::error_code ec;
          // The error_code form does not throw when the current directory cannot be found; the
          // message then shows an empty path.
          relative = " (a relative name, taken from the current directory " +
                     std::filesystem::current_path(ec).string() + ")";
        }
        problem(dir + "detail.data", 0, "the game directory does not exist" + relative + listed);
        continue;
      }
      detail* d = nullptr;
      detail_fault why;
      int rc = detail_open_why(&d, dir.c_str(), &why);
      if (rc == RC_IO) {
        problem(dir + "detail.data", 0,
                std::string("cannot be read") +
                    (slashed ? "" : " (the game directory in the game list does not end in '/')") +
                    listed);
        continue;
      }
      if (rc != RC_OK) {
        std::string what;
        // The refusal gives just a line number, so the file is read again to quote the line. If it
        // has become shorter or unreadable since, an empty text is explained instead.
        if (why.fault == DETAIL_BAD_COMMAND) {
          std::string text;
          (void)tool_read_file(dir + "detail.data", text);
          std::vector<std::string> dl = text_lines(text);
          std::string bad = why.line - 1 < static_cast<int>(dl.size()) ? dl[why.line - 1] : "";
          what = why_no_command(bad.substr(0, 80), true);
        } else {
          what = detail_fault_text(why);
        }
        problem(dir + "detail.data", why.fault == DETAIL_BAD_COMMAND ? why.line : 0, what + listed);
        continue;
      }
      if (!slashed) {
        std::cout << file << ": line " << line << ": note: the game directory " << dir
                  << " does not end in '/', so its files are named " << dir
                  << "detail.data and so on\n";
      }
      char name[16];
      detail_get_name(name, d);
      detail_close(d);
      std::string folded = name;
      // Folds A to Z alone, leaving other bytes as they are, so "Vega" and "VEGA" share one key.
      for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      auto [it, fresh] = names.emplace(folded, line);
      if (!fresh) {
        std::cout << file << ": line " << line << ": note: the game " << orders_text_quoted(name)
                  << " is listed in line " << it->second << " too; -game finds this later one\n";
        it->second = line;
      }
    }
  }

  // Put directly in front of file names with no separator added, so it must be empty or end in
  // '/'.
  std::string config_;
  int problems_ = 0;
  int games_ = 0;
};

AdminCommand check_command(
    "check",
    "with -game: checks the game's tables; without: the configuration, the game list and "
    "every listed game's detail file (status 0 clean, 1 problems, 2 unreadable)",
    [](CLI::App&) {},
    [](const AdminGlobals& g) -> int {
      // Decided by whether -game was given, not by its text, so an empty name still goes to the
      // game lookup instead of starting the host check.
      if (g.game_given) return check_game(g);
      return HostCheck(admin_config_path(g)).run();
    });

}  // namespace
