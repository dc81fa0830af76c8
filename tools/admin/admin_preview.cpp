// preview: the dry run of the next turn.  The game's files are copied into a
// scratch host (a configuration directory and a game list of its own), the
// turn is played there with the host's own turn driver, and its report is
// shown with the changes it made; the game itself is only read.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "admin.h"
#include "admin_record.h"
#include "admin_tables.h"
#include "group_spool.h"
#include "host/drivers.h"
#include "host/lock.h"
#include "report_text.h"
#include "services/detail.h"
#include "services/gamlst.h"
#include "services/msg.h"
#include "tool_cli.h"
#include "tool_files.h"
#include "tool_output.h"
#include "tool_show.h"
#include "util/file.h"
#include "util/name.h"
#include "util/result.h"

namespace {

namespace fs = std::filesystem;

// Plays the next turn on a copy of the game and shows what would happen. run_preview reads the
// real tables first, has copy_game fill a Scratch directory, lets play() run the turn there, and
// reads the report and the tables that come out. changes_of compares the tables before and after
// and adds the battles from the report; its JSON is either printed as it is or put into words by
// print_changes. The scratch directory lasts as long as its Scratch object, so whatever is wanted
// from it must be read before run_preview returns.
struct Options {
  std::vector<std::string> empires;
  bool json = false;
  long long seed = -1;
  std::string report_file;
};
Options g_opt;

// The files of a game that a turn reads or writes.
const char* const kGameFiles[] = {"detail.data",  "empire.data", "empire.index", "planet.data",
                                  "planet.index", "fleets.data", "fleets.index", "orders.data"};

// fclose is called even after a short write, so the file is not left open, and its own failure
// counts because buffered bytes may be written only then.
bool write_whole(const std::string& name, const std::string& bytes) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A scratch host under the temporary directory, removed with its contents.
class Scratch {
 public:
  Scratch() {
    for (const char* base : {static_cast<const char*>(std::getenv("TMPDIR")), "/tmp"}) {
      if (base == nullptr || *base == '\0') continue;
      std::string tmpl = std::string(base) + "/corvanth-preview-XXXXXX";
      // Both prefixes must fit the host's 71 characters.
      if (tmpl.size() + 8 > static_cast<std::size_t>(GAMLST_DIR_MAX)) continue;
      if (char* made = mkdtemp(tmpl.data())) {
        root_ = made;
        break;
      }
    }
  }
  ~Scratch() { remove(); }
  void remove() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
    root_.clear();
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  bool ok() const { return !root_.empty(); }
  // The closing slash matters, because file names are appended directly.
  std::string config() const { return root_ + "/config/"; }
  std::string game() const { return root_ + "/game/"; }

 private:
  std::string root_;
};

// Copies the game into the scratch host; false after an error line.
bool copy_game(const AdminGame& game, const Scratch& s, std::string& error) {
  std::error_code ec;
  fs::create_directory(s.config(), ec);
  fs::create_directory(s.game(), ec);
  for (const char* f : kGameFiles) {
    const std::string from = game.dir + f;
    if (std::string(f) == "orders.data" && !file_exists(from.c_str())) continue;  // no orders
    // Copied by the system, never held whole in memory.
    if (!fs::copy_file(from, s.game() + f, ec)) {
      error = "cannot copy " + from + " to the scratch copy " + s.game() + f + ": " + ec.message();
      return false;
    }
  }
  if (!write_whole(s.config() + "corvanth.data", "logfile " + s.config() + "corvanth.log\n") ||
      !write_whole(s.config() + "gamelist.data", s.game() + "\n")) {
    error = "cannot write the scratch configuration in " + s.config();
    return false;
  }
  return true;
}

// Plays the turn in the scratch host with its console caught; the status.
int play(const Scratch& s, const std::string& name, unsigned seed, std::string& console) {
  std::FILE* out = std::tmpfile();
  if (out == nullptr) return RC_IO;
  // The console is redirected only for the length of the run. It must be set back before out is
  // closed, or later messages would go to a closed stream.
  msg_set_console(out);
  // The remaining elements are null, which ends the argument list.
  const char* extra[10] = {"-game", name.c_str()};
  int rc = turn_run_seeded(s.config().c_str(), extra, seed);
  msg_set_console(nullptr);
  // The stream was written to and is now read, which needs a flush and a rewind in between.
  std::fflush(out);
  std::rewind(out);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) console.append(buf, n);
  std::fclose(out);
  return rc;
}

// The child that plays the preview, and the signal that asked the tool to
// end, for the handlers.
volatile pid_t g_child = -1;
volatile std::sig_atomic_t g_signal = 0;

void pass_on(int sig) {
  g_signal = sig;
  if (g_child > 0) ::kill(g_child, sig);
}

// Runs `body` in a child process and gives its status once it has ended,
// however it ended: killed, out of memory, or stopped by one of the signals
// that end a program (passed on to it), so that the caller always removes
// the scratch host.  A child ended by a signal gives 128 + its number.
int in_child(const std::function<int()>& body) {
  std::cout.flush();
  std::fflush(nullptr);
  const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction act {}, old[4];
  act.sa_handler = pass_on;
  sigemptyset(&act.sa_mask);
  // Held back until the child is known, so that none of them goes unpassed.
  sigset_t held, was;
  sigemptyset(&held);
  for (int sig : kSignals) sigaddset(&held, sig);
  ::sigprocmask(SIG_BLOCK, &held, &was);
  for (std::size_t i = 0; i < 4; ++i) ::sigaction(kSignals[i], &act, &old[i]);
  pid_t pid = ::fork();
  if (pid == 0) {
    for (std::size_t i = 0; i < 4; ++i) ::sigaction(kSignals[i], &old[i], nullptr);
    ::sigprocmask(SIG_SETMASK, &was, nullptr);
    int rc = tool_main(kAdminTool, body);
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(rc);
  }
  g_child = pid;
  ::sigprocmask(SIG_SETMASK, &was, nullptr);
  int status = 0;
  pid_t ended = -1;
  while (pid > 0 && (ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  g_child = -1;
  for (std::size_t i = 0; i < 4; ++i) ::sigaction(kSignals[i], &old[i], nullptr);
  if (pid < 0 || ended != pid) {
    return admin_fail(std::string("cannot run the preview: ") + (pid < 0 ? "fork" : "waitpid") +
                          ": " + std::strerror(errno),
                      RC_IO);
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (g_signal == 0) {
      std::cerr << kAdminTool << ": the preview was ended by signal " << sig << " ("
                << strsignal(sig) << ")" << (sig == SIGKILL ? ", perhaps for lack of memory" : "")
                << "\n";
    }
    return 128 + sig;
  }
  return WEXITSTATUS(status);
}

// Without an --empire option everything passes. Empty names are skipped, so the unowned side of a
// change never matches a filter, and letter case is ignored.
bool involves(const Options& o, std::initializer_list<std::string> names) {
  if (o.empires.empty()) return true;
  for (const std::string& e : o.empires) {
    for (const std::string& n : names) {
      if (!n.empty() && name_equal_nocase(e.c_str(), n.c_str())) return true;
    }
  }
  return false;
}

// What the turn changed, from the tables before and after it and its report.
nlohmann::json changes_of(const GameTables& before, const GameTables& after,
                          const std::vector<report>& records, bool production, const Options& o) {
  using nlohmann::json;
  // The lists are created up front, so print_changes and readers of the JSON find each key even
  // when nothing happened.
  json c = {{"owners", json::array()},          {"joined", json::array()},
            {"resigned", json::array()},        {"ships_built", json::array()},
            {"fleets_launched", json::array()}, {"fleets_ended", json::array()},
            {"battles", json::array()}};
  // The map points into before.planets, so that vector must stay unchanged while the map is in
  // use.
  std::map<std::string, const PlanetRec*> was;
  for (const PlanetRec& p : before.planets) was.emplace(p.name, &p);
  for (const PlanetRec& p : after.planets) {
    auto it = was.find(p.name);
    // A planet that was not there before counts as unowned, so it is listed only if it has an
    // owner now.
    std::string from = it == was.end() ? "" : it->second->owner;
    // Either side may match the filter, so an empire sees both the planets it wins and those it
    // loses.
    if (from != p.owner && involves(o, {from, p.owner})) {
      c["owners"].push_back({{"planet", p.name}, {"from", from}, {"to", p.owner}});
    }
  }
  // A name found only after the turn has joined, and one found only before it has resigned.
  std::set<std::string> old_empires, new_empires;
  for (const EmpireRec& e : before.empires) old_empires.insert(e.name);
  for (const EmpireRec& e : after.empires) new_empires.insert(e.name);
  for (const EmpireRec& e : after.empires) {
    if (old_empires.count(e.name) == 0 && involves(o, {e.name})) {
      c["joined"].push_back({{"empire", e.name}, {"home", e.homeworld}});
    }
  }
  for (const EmpireRec& e : before.empires) {
    if (new_empires.count(e.name) == 0 && involves(o, {e.name})) c["resigned"].push_back(e.name);
  }
  if (production) {
    // The number is the production that standings_of gives for the tables after the turn, not a
    // difference between the two sets of tables.
    for (const Standing& st : standings_of(after).empires) {
      if (involves(o, {st.name})) {
        c["ships_built"].push_back({{"empire", st.name}, {"ships", st.production}});
      }
    }
  }
  // Fleets are matched by number in the same way: a number only in the later table was launched,
  // one only in the earlier table has ended its flight. A fleet that came and went within the turn
  // is in neither list.
  std::map<int32_t, const FleetRec*> fleets_before;
  std::set<int32_t> fleets_after;
  for (const FleetRec& f : before.fleets) fleets_before.emplace(f.number, &f);
  for (const FleetRec& f : after.fleets) {
    fleets_after.insert(f.number);
    if (fleets_before.count(f.number) == 0 && involves(o, {f.owner})) {
      c["fleets_launched"].push_back({{"fleet", f.number},
                                      {"empire", f.owner},
                                      {"from", f.origin},
                                      {"to", f.destination},
                                      {"ships", f.ships},
                                      {"distance", f.distance}});
    }
  }
  for (const FleetRec& f : before.fleets) {
    if (fleets_after.count(f.number) == 0 && involves(o, {f.owner})) {
      // The ship count is the one from before the turn, as the later table no longer has the
      // fleet.
      c["fleets_ended"].push_back(
          {{"fleet", f.number}, {"empire", f.owner}, {"at", f.destination}, {"ships", f.ships}});
    }
  }
  for (const report& r : records) {
    if (r.kind != 'B') continue;
    auto it = fleets_before.find(r.fleet_number);
    // The report record is used for its fleet number, and the planet comes from that fleet's
    // destination before the turn. An unknown number leaves the planet name empty.
    std::string planet = it == fleets_before.end() ? "" : it->second->destination;
    std::string attacker = r.empire_name, defender = r.enemy_name;
    if (!involves(o, {attacker, defender})) continue;
    // The planet counts as taken when the record leaves the enemy no ships: 12 against 0 is a
    // capture, 0 against 5 is not.
    c["battles"].push_back({{"fleet", r.fleet_number},
                            {"attacker", attacker},
                            {"planet", planet},
                            {"defender", defender},
                            {"attacker_ships", r.ships},
                            {"defender_ships", r.enemy_ships},
                            {"taken", r.enemy_ships == 0}});
  }
  return c;
}

std::string who(const nlohmann::json& owner) {
  const std::string& name = owner.get_ref<const std::string&>();
  return name.empty() ? "nobody" : show_text(name);
}

// A name of the changes, as a line of text shows it.
std::string name_of(const nlohmann::json& name) {
  return show_text(name.get_ref<const std::string&>());
}

void print_changes(const nlohmann::json& c) {
  std::printf("\nChanges the turn would make:\n");
  std::size_t shown = 0;
  for (const auto& b : c["battles"]) {
    ++shown;
    std::printf("  battle: fleet %d of %s at %s (%s): %s %s left, %s %d%s\n",
                b["fleet"].get<int>(), name_of(b["attacker"]).c_str(),
                name_of(b["planet"]).c_str(), who(b["defender"]).c_str(),
                name_of(b["attacker"]).c_str(), show_ships(b["attacker_ships"].get<int>()).c_str(),
                who(b["defender"]).c_str(), b["defender_ships"].get<int>(),
                b["taken"].get<bool>() ? ", planet taken" : "");
  }
  for (const auto& p : c["owners"]) {
    ++shown;
    std::printf("  owner: %s from %s to %s\n", name_of(p["planet"]).c_str(), who(p["from"]).c_str(),
                who(p["to"]).c_str());
  }
  for (const auto& e : c["joined"]) {
    ++shown;
    std::printf("  joined: %s, home planet %s\n", name_of(e["empire"]).c_str(),
                name_of(e["home"]).c_str());
  }
  for (const auto& e : c["resigned"]) {
    ++shown;
    std::printf("  resigned: %s\n", name_of(e).c_str());
  }
  for (const auto& f : c["fleets_launched"]) {
    ++shown;
    std::printf("  fleet %d of %s launched: %s to %s, %s, %d away\n", f["fleet"].get<int>(),
                name_of(f["empire"]).c_str(), name_of(f["from"]).c_str(),
                name_of(f["to"]).c_str(), show_ships(f["ships"].get<int>()).c_str(),
                f["distance"].get<int>());
  }
  for (const auto& f : c["fleets_ended"]) {
    ++shown;
    std::printf("  fleet %d of %s ended its flight at %s (%s)\n", f["fleet"].get<int>(),
                name_of(f["empire"]).c_str(), name_of(f["at"]).c_str(),
                show_ships(f["ships"].get<int>()).c_str());
  }
  for (const auto& s : c["ships_built"]) {
    ++shown;
    std::printf("  ships built: %s %lld\n", name_of(s["empire"]).c_str(),
                s["ships"].get<long long>());
  }
  if (shown == 0) std::printf("  none\n");
}

// The records of the report file `name` that the options choose, one at a
// time.  rc and error as report_file_walk gives them.
ReportFile chosen_records(const std::string& name, const Options& o,
                          const std::function<void(const report&)>& visit) {
  ReportSelection sel;
  sel.empires = o.empires;
  return report_file_walk(name, [&](const report& r) {
    if (report_selected(r, sel)) visit(r);
    return true;
  });
}

// The JSON of one record as the preview's object holds it, indented for its
// place in the "report" array.
std::string indented_record(const report& r) {
  std::string out = "    ";
  for (char c : json_text(nlohmann::json::parse(report_json(r)), 2)) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

// Plays the turn in the scratch host and shows its report and its changes.
// The report is read one record at a time (twice for JSON, whose changes
// come first), never held whole.
int play_and_show(const AdminGame& game, const Scratch& scratch, const GameTables& before,
                  bool production, const char* game_name, const GalaxyBounds& galaxy, unsigned seed,
                  const Options& o) {
  std::string console, error;
  int rc = play(scratch, game.name, seed, console);
  if (rc != RC_OK) {
    std::cerr << console;
    return admin_fail(
        "the turn would fail with status " + std::to_string(rc) + " (its console is above)", rc);
  }
  const std::string report_name = scratch.game() + "report.data";
  // The battles, for the changes: one 'B' record per fleet that fought.
  std::vector<report> battles;
  ReportFile rep = report_file_walk(report_name, [&](const report& r) {
    if (r.kind == 'B') battles.push_back(r);
    return true;
  });
  if (rep.rc != RC_OK) return admin_fail(rep.error, rep.rc);
  GameTables after;
  if (int r2 = tables_read(scratch.game(), after, error); r2 != RC_OK) return admin_fail(error, r2);
  if (!o.report_file.empty() && !admin_put_in_place(report_name, o.report_file)) {
    return admin_fail("cannot write " + o.report_file + ": " + std::strerror(errno), RC_IO);
  }
  nlohmann::json changes = changes_of(before, after, battles, production, o);
  if (o.json) {
    // The object as nlohmann::json writes it (keys in order), with the
    // records put into its "report" array one at a time.
    nlohmann::json out;
    json_put_text(out, "game", game_name);
    out["seed"] = seed;
    out["report"] = nlohmann::json::array();
    json_add_hex(changes);
    out["changes"] = changes;
    const std::string whole = json_text(out, 2);
    // The key at the object's own depth: a name inside a string is escaped.
    const std::string empty = "\n  \"report\": []";
    const std::size_t at = whole.find(empty);
    assert(at != std::string::npos);
    std::cout << whole.substr(0, at) << "\n  \"report\": [";
    bool any = false;
    rep = chosen_records(report_name, o, [&](const report& r) {
      std::cout << (any ? ",\n" : "\n") << indented_record(r);
      any = true;
    });
    if (any) std::cout << "\n  ";
    std::cout << "]" << whole.substr(at + empty.size()) << "\n";
    return rep.rc == RC_OK ? RC_OK : admin_fail(rep.error, rep.rc);
  }
  std::printf("Preview of the next turn of %s with seed %u (nothing in %s changes)\n\n",
              show_text(game_name).c_str(), seed, show_text(game.dir).c_str());
  GroupSpool spool("", 8 << 20);
  bool spooled = true;
  rep = chosen_records(report_name, o, [&](const report& r) {
    spooled = spooled && report_text_add(spool, r, &galaxy);
  });
  if (!spooled) return admin_fail(spool.error(), RC_IO);
  if (rep.rc != RC_OK) return admin_fail(rep.error, rep.rc);
  if (spool.size() == 0) std::printf("%s", report_text_empty);
  for (std::size_t g = 0; g < spool.size(); ++g) {
    if (!spool.read(g, [](std::string_view bytes) {
          return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
        })) {
      return admin_fail(spool.error(), RC_IO);
    }
  }
  if (spool.size() == 0) std::printf("(no report records)\n");
  print_changes(changes);
  return RC_OK;
}

int run_preview(const AdminGlobals& g, const Options& o) {
  AdminGame game;
  if (int rc = admin_find_game(g, game); rc != RC_OK) return rc;
  if (!o.report_file.empty()) {
    std::string error;
    if (int rc = tool_output_file_allowed(o.report_file, game.dir, error); rc != RC_OK) {
      return admin_fail(error, rc);
    }
  }
  // A turn running now would be copied half played.
  if (lock_state(game.config.c_str()) == LOCK_LIVE) {
    return admin_fail("corvanth is running (it holds the lock " + game.config +
                          "corvanth.sem); preview once it has ended",
                      RC_EXISTS);
  }
  GameTables before;
  std::string error;
  if (int rc = tables_read(game.dir, before, error); rc != RC_OK) return admin_fail(error, rc);
  detail* d = nullptr;
  if (detail_open(&d, game.dir.c_str()) != RC_OK) {
    return admin_fail("cannot read the detail file " + game.dir + "detail.data", RC_BAD);
  }
  const bool production = d->production_phase != 0;
  char game_name[16];
  detail_get_name(game_name, d);
  const GalaxyBounds galaxy{detail_get_xmin(d), detail_get_xmax(d), detail_get_ymin(d),
                            detail_get_ymax(d)};
  detail_close(d);
  if (file_exists((game.dir + "report.data").c_str())) {
    std::cerr << kAdminTool << ": note: " << game.dir
              << "report.data is still there; the real turn refuses to start until it is gone\n";
  }

  Scratch scratch;
  if (!scratch.ok()) return admin_fail("cannot make a scratch directory", RC_IO);
  const unsigned seed =
      o.seed >= 0 ? static_cast<unsigned>(o.seed) : static_cast<unsigned>(std::time(nullptr));
  int rc = in_child([&] {
    if (!copy_game(game, scratch, error)) return admin_fail(error, RC_IO);
    return play_and_show(game, scratch, before, production, game_name, galaxy, seed, o);
  });
  scratch.remove();
  if (g_signal != 0) {
    // Ended as the signal asks, now that nothing is left behind.
    std::signal(g_signal, SIG_DFL);
    std::raise(g_signal);
  }
  return rc;
}

AdminCommand preview_command(
    "preview",
    "plays the next turn in a scratch copy of the game and shows its report and its changes",
    [](CLI::App& app) {
      // Each --empire takes a single value, so a word after it is not taken for a second empire.
      app.add_option("--empire", g_opt.empires, "only this empire's records (may be repeated)")
          ->allow_extra_args(false);
      app.add_flag("--json", g_opt.json, "one JSON object: the report records and the changes");
      // The upper bound is the largest 32-bit unsigned value, so the conversion in run_preview
      // keeps the number as given.
      app.add_option("--seed", g_opt.seed,
                     "seed the turn with N, as the real turn with that seed would be")
          ->check(CLI::Range(0LL, 4294967295LL));
      app.add_option("--report", g_opt.report_file,
                     "also write the report file the turn would write to FILE");
    },
    [](const AdminGlobals& g) -> int { return run_preview(g, g_opt); });

}  // namespace
