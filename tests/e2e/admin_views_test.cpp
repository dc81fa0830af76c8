// End-to-end tests of corvanth-admin's commands that look at a game: check,
// status, preview, map and html, and repair.  Each runs the built tool on a
// host set up in a scratch directory.
#include <gtest/gtest.h>

#if defined(CORVANTH_ADMIN_BIN) && defined(CORVANTH_ORDERS_BIN)

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/drivers.h"
#include "host/lock.h"
#include "services/msg.h"
#include "support/game_files.h"
#include "support/game_fixture.h"
#include "support/samples.h"
#include "support/testfs.h"
#include "util/coding.h"

#ifdef CORVANTH_HAVE_PNG
#include <png.h>
#endif

namespace {

namespace fs = std::filesystem;

// The path option goes in front and the caller's words follow unchanged, so a test may start with
// a command or with more options. The working directory is the host's root, which matters for
// relative names in a game list.
ProgramRun admin(const HostFixture& host, const std::vector<std::string>& args) {
  std::vector<std::string> all{"-path", host.config()};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(CORVANTH_ADMIN_BIN, all, host.root());
}

// Every file under `dir` with its bytes, by its path below `dir`.
std::map<std::string, std::string> tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    // A directory has no bytes, so it gets a fixed word in their place. Comparing two of these
    // maps therefore also notices an empty directory that was added or taken away, but not a
    // changed time or mode.
    out[rel] = e.is_directory() ? "(directory)" : read_file(e.path().string());
  }
  return out;
}

// A small game written record by record: two empires, a planet of nobody, a
// fleet in flight.
std::string small_game(HostFixture& host) {
  std::string dir =
      host.add_game("vega", detail_text("Vega", {"xmin -10", "xmax 10", "ymin -10", "ymax 10"}));
  // Other tests count on these rows and their order. In planet.data the records start at 8, 52, 96
  // and 140 (an 8-byte head, 44 bytes a record), so Dun is the record at 8 + 3 * 44. Vega's 25 and
  // 9 ships add up to the 34 that the status test expects, and Cyr with 11 ships is the one planet
  // without an owner.
  make_game_files(dir,
                  {{"Aeli", -5, -5, "Orion", 15, 40, true},
                   {"Bel", 6, 4, "Vega", 15, 25, true},
                   {"Cyr", 0, 7, "", 3, 11},
                   {"Dun", -8, 8, "Vega", 7, 9}},
                  {{"Vega", "Bel"}, {"Orion", "Aeli"}}, {{1, "Vega", "Bel", "Cyr", 12, 3}});
  return dir;
}

// ---------------------------------------------------------------- check

TEST(AdminCheckTest, CleanGamesOfEverySizeAreClean) {
  HostFixture host;
  for (int planets : {12, 121, 3000}) {
    const std::string name = "G" + std::to_string(planets);
    host.add_game(name, detail_text(name, {"planets " + std::to_string(planets), "xmin -40",
                                           "xmax 40", "ymin -40", "ymax 40"}));
    // A create that fails ends the test here, since the check after it would have no tables to
    // read.
    ASSERT_EQ(host.create(name).status, 0);
    ProgramRun run = admin(host, {"check", "-game", name});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(std::to_string(planets) + " planets"), std::string::npos) << run.out;
  }
  ProgramRun host_check = admin(host, {"check"});
  EXPECT_EQ(host_check.status, 0) << host_check.out;
  // One of a kind is counted in the singular.
  small_game(host);
  // The whole output is compared, so an extra line fails too. The counts are those of small_game:
  // two empires, four planets and the single fleet, which must be written without an s.
  EXPECT_EQ(admin(host, {"check", "-game", "Vega"}).out,
            "Vega: the tables are consistent (2 empires, 4 planets, 1 fleet)\n");
}

// One way to spoil a file of small_game and the problem line it must give. The change edits the
// bytes in memory; the test reads the file before it and writes it back after it. The functions
// are plain pointers, so the lambdas in the table can't capture anything.
struct Damage {
  const char* what;
  const char* file;
  void (*change)(std::string& bytes);
  const char* expected;            // in the problem line, after "FILE: offset N: "
  long offset;                     // the offset the line names
  const char* reported = nullptr;  // the file the line names, if not the one damaged
};

// Puts a number into table bytes with the tables' own encoding. Used at 8, the start of the first
// index entry, it replaces the record offset there and leaves the key that follows from byte 4 of
// the entry. The caller must make sure that the bytes from `at` on exist.
void set_i32(std::string& b, std::size_t at, int32_t v) {
  encode_i32(reinterpret_cast<uint8_t*>(b.data() + at), v);
}

// The places follow from the layouts: an 8-byte head, then 20-byte planet entries (a 4-byte
// offset, then the key), 44-byte planet records and 59-byte fleet records. The second planet entry
// starts at 28, so its key starts at 8 + 20 + 4 = 32, and changing that byte turns Bel into Cel.
// Dropping the last entry leaves Dun without one, and this is reported against planet.data at 140,
// not against the index that was cut.
const Damage kDamages[] = {
    {"data magic", "planet.data", [](std::string& b) { b[6] = 'Q'; }, "wrong magic", 0},
    {"index magic", "empire.index", [](std::string& b) { b[6] = 'E'; }, "wrong magic", 0},
    {"torn record", "planet.data", [](std::string& b) { b += "abc"; }, "ends inside a record",
     8 + 4 * 44},
    {"torn entry", "fleets.index", [](std::string& b) { b += "ab"; }, "ends inside an entry",
     8 + 8},
    {"entry into a record", "planet.index", [](std::string& b) { set_i32(b, 8, 9); },
     "points at offset 9, which is not the start of a whole record", 8},
    {"entry past the end", "fleets.index", [](std::string& b) { set_i32(b, 8, 8 + 59); },
     "points at offset 67, which is not the start of a whole record", 8},
    {"key of another record", "planet.index", [](std::string& b) { b[8 + 20 + 4] = 'C'; },
     "whose key is", 28},
    {"unsorted", "planet.index",
     [](std::string& b) { std::swap_ranges(b.begin() + 8, b.begin() + 28, b.begin() + 28); },
     "out of order", 28},
    {"two entries for one record", "planet.index",
     [](std::string& b) { b.replace(28, 20, b.substr(8, 20)); }, "a second entry for the record",
     28},
    {"a record without entry", "planet.index", [](std::string& b) { b.resize(b.size() - 20); },
     "has no entry in", 8 + 3 * 44, "planet.data"},
    {"two records with one key", "planet.data",
     [](std::string& b) {
       // The name starts at byte 1 of a record, so this renames the second planet. It differs from
       // Aeli in letter case alone and must still count as the same key. The explicit length of 16
       // keeps the zero bytes, which clear what is left of the old name; without it the string
       // would end after four letters.
       b.replace(8 + 44 + 1, 16, std::string("aELI\0\0\0\0\0\0\0\0\0\0\0\0", 16));
     },
     "a second record with the key \"aELI\"", 8 + 44},
    {"owner no empire", "planet.data", [](std::string& b) { b[8 + 3 * 44 + 17] = 'X'; },
     "its owner \"Xega\" is no empire", 8 + 3 * 44},
    {"owner only in another case", "planet.data", [](std::string& b) { b[8 + 17] = 'o'; },
     "matches the empire \"Orion\" only in letter case", 8},
    {"fleet empire", "fleets.data", [](std::string& b) { b[8 + 5] = 'W'; },
     "its empire \"Wega\" is no empire", 8},
    {"fleet origin", "fleets.data", [](std::string& b) { b[8 + 21] = 'Z'; },
     "its origin \"Zel\" is no planet", 8},
    {"fleet destination", "fleets.data", [](std::string& b) { b[8 + 37] = 'Z'; },
     "its destination \"Zyr\" is no planet", 8},
    {"home planet", "empire.data", [](std::string& b) { b[8 + 17] = 'Q'; },
     "its home planet \"Qel\" is no planet", 8},
};

TEST(AdminCheckTest, EachKindOfDamageIsNamedWithItsFileAndOffset) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    // A new host for each damage, so that no problem line can come from an earlier one.
    HostFixture host;
    const std::string dir = small_game(host);
    // The game must pass before it is spoiled; otherwise the status 1 below could have another
    // cause than the damage.
    ASSERT_EQ(admin(host, {"check", "-game", "Vega"}).status, 0);
    std::string bytes = read_file(dir + d.file);
    d.change(bytes);
    write_file(dir + d.file, bytes);
    ProgramRun run = admin(host, {"check", "-game", "vega"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // The named file is the damaged one unless the case says otherwise. For the dropped index
    // entry this gives planet.data and offset 140.
    const std::string head = dir + (d.reported != nullptr ? d.reported : d.file) + ": offset " +
                             std::to_string(d.offset) + ": ";
    bool found = false;
    for (std::size_t at = 0; at < run.out.size();) {
      std::size_t end = run.out.find('\n', at);
      std::string line = run.out.substr(at, end - at);
      // The search from the end limited to position 0 is a test for a prefix. Place and cause must
      // stand in the same line, so a right offset with another cause does not pass. Further
      // problem lines are allowed, since one damage can break more than one rule.
      if (line.rfind(head, 0) == 0 && line.find(d.expected) != std::string::npos) found = true;
      at = end + 1;
    }
    EXPECT_TRUE(found) << "wanted " << head << "..." << d.expected << " in\n" << run.out;
  }
}

TEST(AdminCheckTest, AMissingOrUnreadableTableGivesTwo) {
  for (const char* file : {"planet.data", "fleets.data", "empire.data"}) {
    for (bool as_directory : {false, true}) {
      HostFixture host;
      const std::string dir = small_game(host);
      fs::remove(dir + file);
      // A directory under the table's name exists but can't be read as a file. It must give the
      // same message and status as a missing file.
      if (as_directory) make_dir(dir + file);
      ProgramRun run = admin(host, {"check", "-game", "Vega"});
      // Status 2 says that the check could not be made, as against 1, which says that it was made
      // and found problems.
      EXPECT_EQ(run.status, 2) << file << run.out;
      EXPECT_NE(run.out.find(dir + file + ": offset 0: cannot be read"), std::string::npos)
          << run.out;
    }
  }
  HostFixture host;
  small_game(host);
  // A name that no game in the list has gives 2 as well.
  EXPECT_EQ(admin(host, {"check", "-game", "Nobody"}).status, 2);
}

TEST(AdminCheckTest, TheHostCheckNamesTheBadDetailFileAndItsLine) {
  // One bad detail file and what check must say about it. A line of 0 means that the message names
  // no line, because the fault lies in the file as a whole or in the missing directory.
  struct Case {
    const char* what;
    std::string detail;  // empty: the directory is removed
    int line;
    const char* cause;
    bool linked = false;  // detail.data a link to a file holding `detail`
    const char* unseen = nullptr;  // what of the file the message must not show
  };
  // In the link case the unknown word is quoted up to its twelfth byte, root:x:0:0:r, and dots
  // stand for the rest, so /bin/bash must not appear. In the control byte case the escape byte
  // must come out as the four characters \x1B, and the raw byte must not be in the output.
  const Case cases[] = {
      {"switch with a trailing space", "name Orion\nspeed 3\nnomovement \n", 3,
       "the switch nomovement must stand alone"},
      {"keyword without value", "; game\nname Orion\nplanets\n", 3,
       "the keyword planets needs a space and a value"},
      {"unknown keyword", "name Orion\nsize 40\n", 2, "unknown keyword \"size\""},
      {"comment not in the first column", "name Orion\n  ; note\n", 2,
       "a comment whose ';' is not in the first column"},
      {"bounds", "name Orion\nxmin 30\n", 0, "xmin is not below xmax"},
      {"no name", "planets 40\n", 0, "the game has no name"},
      {"directory removed", "", 0, "the game directory does not exist"},
      // Whatever file detail.data leads to, a message quotes a few bytes of it, escaped.
      {"a link to another file", "root:x:0:0:root:/root:/bin/bash\nsecond line\n", 1,
       "unknown keyword \"root:x:0:0:r\"...", true, "/bin/bash"},
      {"control bytes", "name Orion\n\x1b]0;title\x07\n", 2, "unknown keyword \"\\x1B]0;title\\x07\"",
       false, "\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture host;
    small_game(host);
    const std::string dir = host.add_game("orion", "name Orion\n");
    if (c.detail.empty()) {
      fs::remove_all(dir);
    } else if (c.linked) {
      // The file lies outside the game directory, and detail.data must be removed before a link
      // can take its name.
      write_file(host.root() + "/elsewhere", c.detail);
      fs::remove(dir + "detail.data");
      fs::create_symlink(host.root() + "/elsewhere", dir + "detail.data");
    } else {
      write_file(dir + "detail.data", c.detail);
    }
    // The host keeps its own message, which names neither file nor cause ...
    ProgramRun turn = host.run({"turn", "-game", "Vega"});
    // The turn is asked for Vega, whose own files are sound, and still ends with 2 because of the
    // other game in the list.
    EXPECT_EQ(turn.status, 2);
    EXPECT_NE(turn.out.find("Bad detail file (line 3 in"), std::string::npos) << turn.out;
    // ... and check names both in one line.
    ProgramRun run = admin(host, {"check"});
    EXPECT_EQ(run.status, 1) << run.out;
    std::string head = dir + "detail.data: ";
    // The line part is put in when the case has a line; without it the cause must follow the file
    // name directly.
    if (c.line > 0) head += "line " + std::to_string(c.line) + ": ";
    EXPECT_NE(run.out.find(head + c.cause), std::string::npos) << run.out;
    if (c.unseen != nullptr) {
      EXPECT_EQ(run.out.find(c.unseen), std::string::npos) << run.out;
    }
    EXPECT_NE(run.out.find("listed in line 3 of " + host.config() + "gamelist.data"),
              std::string::npos)
        << run.out;
  }
}

// A game list with relative names (as the game server writes it) works from
// the directory they are relative to only; from anywhere else, check says
// where it looked, and a command on the game points to check without -game.
TEST(AdminCheckTest, ARelativeGameDirectoryIsTakenFromTheCurrentDirectory) {
  HostFixture host;
  small_game(host);
  // This replaces the list that the fixture wrote. The name is relative to the host's root, so the
  // same list works from there and fails from the config directory.
  write_file(host.config() + "gamelist.data", "; relative\ngames/vega/\n");
  // These runs call run_program directly, because admin() would fix the working directory, which
  // is what changes here. They also put the command in front of -path, the other order from
  // admin().
  const std::vector<std::string> check{"check", "-path", host.config()};
  EXPECT_EQ(run_program(CORVANTH_ADMIN_BIN, check, host.root()).status, 0);
  ProgramRun away = run_program(CORVANTH_ADMIN_BIN, check, host.config());
  EXPECT_EQ(away.status, 1);
  // The expected directory has its links resolved, so a scratch directory reached through a link
  // is looked for under its real name.
  EXPECT_NE(away.out.find("games/vega/detail.data: the game directory does not exist (a relative "
                          "name, taken from the current directory " +
                          fs::canonical(host.config()).string() + ")"),
            std::string::npos)
      << away.out;
  ProgramRun game = run_program(CORVANTH_ADMIN_BIN, {"check", "-path", host.config(), "-game", "Vega"},
                                host.config());
  // With -game the run ends with 2 and points on its error output to the check without -game,
  // which is the one that names the cause.
  EXPECT_EQ(game.status, 2);
  EXPECT_NE(game.err.find("corvanth-admin check, without -game, names the cause"), std::string::npos)
      << game.err;
}

TEST(AdminCheckTest, TheHostCheckNamesBadConfigurationLines) {
  HostFixture host;
  small_game(host);
  write_file(host.config() + "corvanth.data",
             "; config\nlogfile " + host.log_file() + "\n   \nlogfile/x\n");
  ProgramRun run = admin(host, {"check"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find(host.config() + "corvanth.data: line 3: a line of only spaces"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(host.config() + "corvanth.data: line 4: unknown keyword \"logfile/x\""),
            std::string::npos)
      << run.out;
  fs::remove(host.config() + "corvanth.data");
  // A config directory without corvanth.data is a problem found, status 1. A config directory that
  // does not exist, below, gives 2.
  EXPECT_EQ(admin(host, {"check"}).status, 1);
  EXPECT_EQ(run_program(CORVANTH_ADMIN_BIN, {"check", "-path", host.root() + "/none/"}, "").status,
            2);
}

TEST(AdminCheckTest, AGameDirectoryWithoutItsSlashIsNamedAsTheCause) {
  HostFixture host;
  const std::string dir = small_game(host);
  // Takes off the final slash that add_game's result ends with.
  const std::string bare = dir.substr(0, dir.size() - 1);
  write_file(host.config() + "gamelist.data", bare + "\n");
  ProgramRun run = admin(host, {"check"});
  EXPECT_EQ(run.status, 1);
  // File names are put directly after the directory's name, so without the slash the tool looks
  // for a file called vegadetail.data beside the game directory. The message must show that joined
  // name and give the reason for it.
  EXPECT_NE(run.out.find(bare + "detail.data: cannot be read (the game directory in the game list "
                                "does not end in '/')"),
            std::string::npos)
      << run.out;
}

// ---------------------------------------------------------------- status

TEST(AdminStatusTest, JsonGivesEveryEmpiresStandingAndTheVictor) {
  HostFixture host;
  const std::string dir = small_game(host);
  ProgramRun run = admin(host, {"status", "--json", "-game", "Vega"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["game"]["name"], "Vega");
  EXPECT_EQ(j["game"]["xmin"], -10);
  EXPECT_EQ(j["planets"], 4);
  // Cyr is the planet that nobody owns, with its 11 ships.
  EXPECT_EQ(j["unowned_planets"], 1);
  EXPECT_EQ(j["unowned_ships"], 11);
  EXPECT_EQ(j["fleets"], 1);
  // Each of the two empires still holds its own home planet, so there is no victor yet.
  EXPECT_TRUE(j["victor"].is_null());
  ASSERT_EQ(j["empires"].size(), 2u);
  // The empires come in the order of their names. small_game writes Vega first, yet Orion is at 0.
  const auto& orion = j["empires"][0];
  const auto& vega = j["empires"][1];
  EXPECT_EQ(orion["name"], "Orion");
  EXPECT_EQ(orion["home_owner"], "Orion");
  EXPECT_EQ(orion["planets"], 1);
  EXPECT_EQ(vega["planets"], 2);
  // Bel's 25 and Dun's 9. The 12 ships of the fleet are counted apart, under ships_in_flight.
  EXPECT_EQ(vega["ships_on_planets"], 34);
  EXPECT_EQ(vega["fleets"], 1);
  EXPECT_EQ(vega["ships_in_flight"], 12);

  // Vega takes Orion's home planet: every home planet is Vega's.
  for (const char* t : {"empire", "planet", "fleets"}) {
    // Both files of each table go before the game is written again, so that the new tables hold
    // nothing but the rows below.
    fs::remove(dir + t + ".data");
    fs::remove(dir + t + ".index");
  }
  // Orion's home is written here as aeli while the planet is called Aeli. The two must still be
  // matched, and the status below must show the planet's own spelling.
  make_game_files(dir,
                  {{"Aeli", -5, -5, "Vega", 15, 40, true}, {"Bel", 6, 4, "Vega", 15, 25, true}},
                  {{"Vega", "Bel"}, {"Orion", "aeli"}});
  run = admin(host, {"status", "--json", "-game", "Vega"});
  ASSERT_EQ(run.status, 0) << run.err;
  j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["victor"], "Vega");
  EXPECT_EQ(j["empires"][0]["home"], "Aeli");
  EXPECT_EQ(j["empires"][0]["home_owner"], "Vega");
  ProgramRun text = admin(host, {"status", "-game", "Vega"});
  EXPECT_NE(text.out.find("victory: Vega holds every home planet"), std::string::npos) << text.out;
}

// Names a hostile player may choose: terminal escapes, a bell, bytes that
// are not UTF-8, a line break that would forge a row, a UTF-8 name cut
// inside its last character.
const std::vector<std::string> kHostileNames = {"\x1b[31mRed",    "Bell\x07",
                                                "\xff\xfe",        "line1\nFAKE",
                                                "\xC3\x84\xC3\x96\xC3", "\xC2\x9B" "2J"};

// A game whose empires and planets carry the hostile names.
std::string hostile_game(HostFixture& host) {
  std::string dir =
      host.add_game("vega", detail_text("Vega", {"xmin -10", "xmax 10", "ymin -10", "ymax 10"}));
  std::vector<PlanetRow> planets;
  std::vector<EmpireRow> empires;
  for (std::size_t i = 0; i < kHostileNames.size(); ++i) {
    const std::string& n = kHostileNames[i];
    // Each name serves as a planet, as that planet's owner and as the name of an empire, so it
    // passes through every place where status prints a name. The six planets stand at x = -5, -3,
    // -1, 1, 3 and 5, which keeps them apart and inside the bounds of 10.
    planets.push_back({n, static_cast<int16_t>(2 * i - 5), 3, n, 5, 10, true});
    empires.push_back({n, n});
  }
  // A planet with a plain name and no owner, which the preview test uses as the target of a fleet.
  planets.push_back({"Cyr", 0, 7, "", 3, 11});
  make_game_files(dir, planets, empires);
  return dir;
}

// Whether text may go to a terminal: UTF-8, and no control character but
// the line end (U+0080 to U+009F, 0xC2 0x80 to 0xC2 0x9F, are controls too).
bool terminal_safe(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // The unsigned value is needed here: with a signed char, bytes from 0x80 up would be negative
    // and count as below 0x20.
    if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
    if (c < 0x80) continue;
    // The second byte decides: 0xC2 0x9B is the control U+009B and is refused, while 0xC2 0xA0 and
    // above are ordinary characters and go on to the length check.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return false;
    }
    // The first byte gives the length of the character: 0xC3 0x84 has 2 bytes. A byte from 0x80 to
    // 0xC1 can't start a character and gives 0, which is refused, as is a character that the end
    // of the text cuts off.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      // Each further byte of a character must have 10 as its top bits, that is, lie between 0x80
      // and 0xBF.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    // The loop's own step passes the last byte, so one less than the length is added.
    i += len - 1;
  }
  return true;
}

// Two capital digits for each byte: 0xFF 0xFE gives FFFE. The loop takes the bytes as unsigned,
// since a negative value would give a wrong index into the digits.
std::string hex_of(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

TEST(AdminStatusTest, HostileNamesAreEscapedInTextAndKeptWholeInJson) {
  HostFixture host;
  hostile_game(host);
  ProgramRun text = admin(host, {"status", "-game", "Vega"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(terminal_safe(text.out)) << text.out;
  // The break inside the name must not reach the output as a real one, or FAKE would start a row
  // of its own. The next check finds it written as a backslash and an n.
  EXPECT_EQ(text.out.find("\nFAKE"), std::string::npos) << "a forged row:\n" << text.out;
  EXPECT_NE(text.out.find("\"line1\\nFAKE\""), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\"\\xFF\\xFE\""), std::string::npos) << text.out;

  ProgramRun json = admin(host, {"status", "--json", "-game", "Vega"});
  ASSERT_EQ(json.status, 0) << json.err;
  auto j = nlohmann::json::parse(json.out);
  std::map<std::string, std::string> hex_by_shown;
  for (const auto& e : j["empires"]) {
    if (e.contains("name_hex")) {
      hex_by_shown[e["name"].get<std::string>()] = e["name_hex"].get<std::string>();
      // hostile_game gives an empire, its home planet and that planet's owner the same name, so
      // all three must carry the same bytes.
      EXPECT_EQ(e["home_hex"], e["name_hex"]);
      EXPECT_EQ(e["home_owner_hex"], e["name_hex"]);
    }
  }
  // Exactly the names that are not UTF-8 carry their bytes in hexadecimal.
  std::set<std::string> got, want;
  for (const auto& [shown, hex] : hex_by_shown) got.insert(hex);
  // These are FFFE and C384C396C3, the latter ending in the first half of a character. The name
  // that starts with 0xC2 0x9B holds a control character but is valid UTF-8, so it must not be in
  // the set.
  want = {hex_of("\xff\xfe"), hex_of("\xC3\x84\xC3\x96\xC3")};
  EXPECT_EQ(got, want) << json.out;
}

TEST(AdminCheckTest, HostileNamesInItsMessagesAreEscaped) {
  HostFixture host;
  std::string dir =
      host.add_game("vega", detail_text("Vega", {"xmin -10", "xmax 10", "ymin -10", "ymax 10"}));
  // A planet owned by no empire, and an empire whose home planet is none.
  make_game_files(dir, {{"Aeli", -5, -5, "Gh\x1bost\nFAKE", 15, 40, true}},
                  {{"\xff\x07", "No\rwhere"}});
  ProgramRun run = admin(host, {"check", "-game", "Vega"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(terminal_safe(run.out)) << run.out;
  // The doubled backslashes of the literal stand for single ones in the output: the message shows
  // the characters \x1B and \n in place of the raw bytes.
  EXPECT_NE(run.out.find("its owner \"Gh\\x1Bost\\nFAKE\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("empire \"\\xFF\\x07\": its home planet \"No\\rwhere\""),
            std::string::npos)
      << run.out;
}

TEST(AdminPreviewTest, HostileNamesAreEscapedInTextAndKeptWholeInJson) {
  HostFixture host;
  const std::string dir = hostile_game(host);
  // The orders go in on standard input and write the names with the same escapes that the tools
  // print, so this also shows that an escaped name can be given back as input.
  ProgramRun r = run_program(CORVANTH_ORDERS_BIN, {"--replace", dir}, "", {},
                             "planets \"\\xFF\\xFE\"\nsend \"\\xFF\\xFE\" \"\\xFF\\xFE\" Cyr 4\n"
                             "write \"line1\\nFAKE\" * \"hello\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ProgramRun text = admin(host, {"preview", "-game", "Vega", "--seed", "5"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(terminal_safe(text.out)) << text.out;
  EXPECT_NE(text.out.find("\"\\xFF\\xFE\""), std::string::npos) << text.out;
  ProgramRun json = admin(host, {"preview", "--json", "-game", "Vega", "--seed", "5"});
  ASSERT_EQ(json.status, 0) << json.err;
  auto j = nlohmann::json::parse(json.out);
  bool launched = false;
  for (const auto& f : j["changes"]["fleets_launched"]) {
    // Looks for the fleet of the empire whose name is the bytes FF FE. A fleet whose empire has a
    // readable name has no such field, and value() then gives the empty default where a plain
    // lookup would fail.
    launched = launched || f.value("empire_hex", "") == "FFFE";
  }
  EXPECT_TRUE(launched) << json.out;
}

// ---------------------------------------------------------------- preview

// A created game of three empires that have joined and sent fleets out.
std::string played_game(HostFixture& host) {
  const std::string dir = host.add_game("vega", detail_text("Vega", {"maxdist 40"}));
  // An ASSERT needs a function that returns nothing, and this one returns a string, so the steps
  // here use EXPECT and a failure does not stop the ones after it.
  EXPECT_EQ(host.create("Vega").status, 0);
  // Replaces the game's waiting orders by this text. Its ASSERT leaves just the lambda, not
  // played_game.
  auto orders = [&](const std::string& text) {
    ProgramRun r = run_program(CORVANTH_ORDERS_BIN, {"--replace", dir}, "", {}, text);
    ASSERT_EQ(r.status, 0) << r.err;
  };
  // Turn 1 holds the joins alone. The empires and their home planets must exist before orders can
  // name them, which is why the tables are read after this turn.
  orders("join 1 Vega\njoin 2 Orion\njoin 3 Cyan\n");
  EXPECT_EQ(host.run({"turn", "-game", "Vega"}).status, 0);
  fs::remove(dir + "report.data");
  std::vector<PlanetRow> planets = planets_in(dir);
  std::string sends;
  // The counter runs on over all owned planets. The first planet sends to the planets 0, 7, 14 and
  // 21, the next one from 28 on, and the remainder brings it back to the start of the list. The
  // ships sent are 3, 6, 9 and 12, so 30 from each planet.
  std::size_t k = 0;
  for (const PlanetRow& p : planets) {
    if (p.owner.empty()) continue;
    for (int i = 0; i < 4; ++i, k += 7) {
      sends += "send " + p.owner + " " + p.name + " " + planets[k % planets.size()].name + " " +
               std::to_string(3 + i * 3) + "\n";
    }
  }
  orders(sends + "planets Vega\nfleets Orion\nmap Cyan " + planets[0].name + "\n");
  EXPECT_EQ(host.run({"turn", "-game", "Vega"}).status, 0);
  // The game is handed over without a report. A test that finds report.data afterwards therefore
  // knows that its own command wrote it.
  fs::remove(dir + "report.data");
  // Turn 2 may have changed owners and ships, so the rows are read again before the last orders
  // are made.
  planets = planets_in(dir);
  std::string orion_home;
  for (const EmpireRow& e : empires_in(dir)) {
    if (e.name == "Orion") orion_home = e.homeworld;
  }
  // These orders stay in place for turn 3. A preview of the game that played_game returns thus has
  // a list and a launch to show, while history holds the turns 1 and 2.
  orders("planets Vega\nsend Orion " + orion_home + " " + planets[4].name + " 2\n");
  return dir;
}

// A report written again from its record, then split, names its own turn
// and the time that turn wrote it, wherever the copy is; the join results
// go into the files of the empires the players joined as.
TEST(ReportSplitOfARecordTest, TheSplitNamesTheTurnTheReportBelongsTo) {
  HostFixture host;
  const std::string dir = played_game(host);
  TempDir out;
  const std::string copy = out.file("turn1.data");
  ProgramRun wrote = admin(host, {"report", "-game", "Vega", "-turn", "1", "-o", copy});
  ASSERT_EQ(wrote.status, 0) << wrote.out << wrote.err;
  // Without -o the report goes back into the game directory as report.data, which played_game had
  // removed. The first case below splits that file.
  ProgramRun again = admin(host, {"report", "-game", "Vega", "-turn", "1"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  struct stat st;
  // The expected date is the time of the record's own report file. The copies were made just now,
  // so their times must not be the ones that count.
  ASSERT_EQ(::stat((dir + "history/0001/report.data").c_str(), &st), 0);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", std::localtime(&st.st_mtime));

  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"the game's report.data", {dir}},
      {"a copy, with its game", {"--file", copy, dir}},
      {"the record's own file", {"--file", dir + "history/0001/report.data"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's place in the array, 0 to 2, gives each split a directory of its own, so no case
    // can pass on files that an earlier one wrote.
    const std::string mail = out.file(std::string("mail-") + std::to_string(&c - cases));
    std::vector<std::string> args{"--split", mail};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun split = run_program(CORVANTH_REPORT_BIN, args, "");
    ASSERT_EQ(split.status, 0) << split.err;
    // Every player joined as one empire: no file of a player, the join in the empire's.
    EXPECT_EQ(split.out.find("player-"), std::string::npos) << split.out;
    const std::string vega = read_file(mail + "/empire-Vega.txt");
    // Everything before the To: line is compared as a whole, so turn and date must be right and no
    // other line may stand among them.
    EXPECT_EQ(vega.substr(0, vega.find("To:")),
              std::string("Corvanth report\nGame: Vega\nTurn: 1\nDate: ") + when + "\n")
        << vega;
    // Player 1 joined as Vega and player 2 as Orion, so this file must hold the first join and not
    // the second.
    EXPECT_NE(vega.find("Player 1\n"), std::string::npos) << vega;
    EXPECT_EQ(vega.find("Player 2\n"), std::string::npos) << vega;
  }
  // A report that no record holds has no turn to name.
  TempDir other;
  // The sample is not the report of a turn in this game's history, so although the game is named
  // on the command line, the split must say that the turn is unknown.
  write_sample_report(other.prefix());
  ProgramRun none = run_program(
      CORVANTH_REPORT_BIN,
      {"--split", out.file("none"), "--file", other.file("report.data"), dir}, "");
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(read_file(out.file("none/empire-Vega.txt")).find("\nTurn: unknown"), std::string::npos);
}

TEST(AdminOutputTest, NoCommandWritesOverTheGamesOwnFiles) {
  HostFixture host;
  const std::string dir = played_game(host);
  TempDir out;
  // Three ways to reach a game's file by a name outside the game directory: a link to the file, a
  // link to the directory above it, and a second hard name. The hard one can't be found by
  // resolving the path, since it leads to no other name; it shares just the file itself.
  fs::create_symlink(dir + "planet.data", out.file("link"));
  fs::create_symlink(dir + "history", out.file("records"));
  ASSERT_EQ(::link((dir + "planet.index").c_str(), out.file("hard").c_str()), 0);
  TempDir copies;  // a report of no game's, split as a report of this game
  write_sample_report(copies.prefix());
  const std::vector<std::string> game = {"-game", "Vega"};
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {CORVANTH_ADMIN_BIN, {"report", "-turn", "1", "-o", dir + "planet.data"}},
      {CORVANTH_ADMIN_BIN, {"report", "-turn", "1", "-o", out.file("link")}},
      {CORVANTH_ADMIN_BIN, {"report", "-turn", "2", "-o", dir + "history/0001/report.data"}},
      {CORVANTH_ADMIN_BIN, {"map", "-o", out.file("hard")}},
      {CORVANTH_ADMIN_BIN, {"map", "-o", out.file("records") + "/0001/empire.data"}},
      {CORVANTH_ADMIN_BIN, {"preview", "--seed", "1", "--report", dir + "orders.data"}},
      {CORVANTH_ADMIN_BIN, {"html", "-o", dir + "history/"}},
      {CORVANTH_REPORT_BIN, {"--split", dir, dir}},
      {CORVANTH_REPORT_BIN,
       {"--split", out.file("records") + "/0001", "--file", dir + "history/0001/report.data"}},
      {CORVANTH_REPORT_BIN, {"--split", dir + "mail", "--file", copies.file("report.data"), dir}},
  };
  const auto before = tree(dir);
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The conversion to a string makes this compare the text of the two names, not their
    // addresses.
    if (c.program == std::string(CORVANTH_ADMIN_BIN)) {
      // The order of the two insertions counts. The game goes in behind the command while the
      // command is still first, then -path goes in front: report -turn 1 becomes -path CONFIG
      // report -game Vega -turn 1.
      args.insert(args.begin() + 1, game.begin(), game.end());
      args.insert(args.begin(), {"-path", host.config()});
    }
    SCOPED_TRACE(testing::PrintToString(args));
    ProgramRun run = run_program(c.program, args, host.root());
    EXPECT_EQ(run.status, 10) << run.err;
    EXPECT_NE(run.err.find("write"), std::string::npos) << run.err;
    // Compared after every case, so that a changed file is blamed on the command that changed it.
    EXPECT_EQ(tree(dir), before);
  }
  // Elsewhere each writes.
  EXPECT_EQ(admin(host, {"report", "-game", "Vega", "-turn", "1", "-o", out.file("r1")}).status, 0);
  // The same command with a target outside the game works and gives the record's bytes, so the
  // refusals above come from the target and not from the command.
  EXPECT_EQ(read_file(out.file("r1")), read_file(dir + "history/0001/report.data"));
}

TEST(AdminPreviewTest, LeavesTheGameAsItWasAndShowsTheTurnTheSeedGives) {
  HostFixture host;
  const std::string dir = played_game(host);
  TempDir out;
  for (int turn = 0; turn < 4; ++turn) {
    SCOPED_TRACE(turn);
    const auto game_before = tree(dir);
    const auto config_before = tree(host.config());
    // A seed for each round, 1234 to 1237, given both to the preview and to the real turn.
    const unsigned seed = 1234 + static_cast<unsigned>(turn);
    const std::string report_copy = out.file("preview" + std::to_string(turn) + ".data");
    ProgramRun run = admin(host, {"preview", "-game", "Vega", "--seed", std::to_string(seed),
                                  "--report", report_copy});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tree(dir), game_before);
    EXPECT_EQ(tree(host.config()), config_before);  // no lock, no log line left behind

    // The real turn with that seed, played by the host's driver in a child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::FILE* quiet = std::fopen("/dev/null", "w");
      // Keeps the messages of the turn out of the test's own output. This is set in the child, so
      // the test process is not changed.
      msg_set_console(quiet);
      const std::string config = host.config();
      // The places after the two words are null, which ends the list.
      const char* extra[10] = {"-game", "Vega"};
      // Leaves at once with the driver's result. A return would run the destructors of the copied
      // fixtures in the child, and they could remove directories that the parent still uses.
      _exit(turn_run_seeded(config.c_str(), extra, seed));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Equal bytes show that the preview played the same turn: any difference in orders, tables or
    // draws that reaches the report would show here.
    EXPECT_EQ(read_file(report_copy), read_file(dir + "report.data"));
    // The text shown is corvanth-report's text of that report.
    ProgramRun shown = run_program(CORVANTH_REPORT_BIN, {dir}, "");
    ASSERT_EQ(shown.status, 0);
    EXPECT_NE(run.out.find(shown.out), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Changes the turn would make:"), std::string::npos);
    // The next round starts without a report, as the first did.
    fs::remove(dir + "report.data");
  }
}

// A fleet of one ship is "1 ship" in the changes, as in the players' text.
TEST(AdminPreviewTest, OneShipIsOneShip) {
  HostFixture host;
  const std::string dir = played_game(host);
  std::vector<PlanetRow> planets = planets_in(dir);
  std::string home;
  for (const EmpireRow& e : empires_in(dir)) {
    if (e.name == "Orion") home = e.homeworld;
  }
  // The planet nearest the home planet, well within reach.
  auto at = std::find_if(planets.begin(), planets.end(),
                         [&](const PlanetRow& p) { return p.name == home; });
  ASSERT_NE(at, planets.end());
  std::string to;
  // A negative value means that no planet has been met yet. Squared distances are enough to find
  // the nearest one, and the home planet is left out, as its distance of 0 would win.
  long nearest = -1;
  for (const PlanetRow& p : planets) {
    const long dx = p.x - at->x, dy = p.y - at->y, d = dx * dx + dy * dy;
    if (p.name != home && (nearest < 0 || d < nearest)) {
      nearest = d;
      to = p.name;
    }
  }
  // The replacement drops the orders that played_game left, so the launch looked for below is the
  // one of this single ship.
  ProgramRun r = run_program(CORVANTH_ORDERS_BIN, {"--replace", dir}, "", {},
                             "send Orion " + home + " " + to + " 1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ProgramRun run = admin(host, {"preview", "-game", "Vega", "--seed", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The distance is left open, since it depends on where create put the planets; names, count and
  // the singular are fixed.
  EXPECT_TRUE(std::regex_search(run.out, std::regex("launched: " + home + " to " + to +
                                                    ", 1 ship, [0-9]+ away\n")))
      << run.out;
  // The space in front keeps numbers such as 11 ships from matching.
  EXPECT_EQ(run.out.find(" 1 ships"), std::string::npos) << run.out;
}

TEST(AdminPreviewTest, JsonKeepsOneEmpireAndListsTheChanges) {
  HostFixture host;
  const std::string dir = played_game(host);
  ProgramRun all = admin(host, {"preview", "-game", "Vega", "--seed", "7", "--json"});
  ASSERT_EQ(all.status, 0) << all.err;
  auto j = nlohmann::json::parse(all.out);
  EXPECT_EQ(j["seed"], 7);
  bool battle = false;
  for (const auto& r : j["report"]) battle = battle || r["kind"] == "attack";
  // Whether the seed brings a battle is not fixed here. The test asks that report and changes
  // agree: an attack record exactly when the list of battles has an entry.
  EXPECT_EQ(battle, !j["changes"]["battles"].empty());
  EXPECT_FALSE(j["changes"]["ships_built"].empty());
  EXPECT_FALSE(j["changes"]["fleets_launched"].empty());

  // The empire is given in small letters and must be matched to Orion, the spelling that the
  // output keeps.
  ProgramRun one =
      admin(host, {"preview", "-game", "Vega", "--seed", "7", "--json", "--empire", "orion"});
  ASSERT_EQ(one.status, 0) << one.err;
  auto o = nlohmann::json::parse(one.out);
  // An empty report would let the loop below pass without checking anything.
  ASSERT_FALSE(o["report"].empty());
  for (const auto& r : o["report"]) EXPECT_EQ(r["empire_name"], "Orion") << r;
  for (const auto& b : o["changes"]["ships_built"]) EXPECT_EQ(b["empire"], "Orion");
  EXPECT_FALSE(file_present(dir + "report.data"));
}

TEST(AdminPreviewTest, WaitsWhileATurnRuns) {
  HostFixture host;
  const std::string dir = small_game(host);
  // This process holds the lock the way a running corvanth does.
  ASSERT_EQ(lock_create(host.config().c_str()), 0);
  ProgramRun run = admin(host, {"preview", "-game", "Vega"});
  // The lock goes before the results are looked at, so that the last run in this test finds the
  // host free.
  lock_remove(host.config().c_str());
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(run.err.find("corvanth is running"), std::string::npos) << run.err;
  EXPECT_FALSE(file_present(dir + "report.data"));
  // The same command works once the lock is gone, so the 5 came from the lock and not from the
  // game.
  EXPECT_EQ(admin(host, {"preview", "-game", "Vega"}).status, 0);
}

// The first child process of `pid`, or -1 once none is there.
pid_t child_of(pid_t pid) {
  // The kernel lists the children of a thread here as numbers with spaces between them, and the
  // conversion stops at the first space. The main thread of a process has the process's own
  // number, hence the number twice in the path.
  std::string kids = read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                               "/children");
  return kids.empty() ? -1 : static_cast<pid_t>(std::stol(kids));
}

TEST(AdminPreviewTest, TheScratchHostGoesHoweverThePreviewEnds) {
  HostFixture host;
  const std::string dir = played_game(host);
  std::string lists;
  // 600 orders that ask for lists and maps make the output far longer than the small pipe below
  // can hold, so the preview is still writing when the signal comes.
  for (int i = 0; i < 300; ++i) lists += "planets Vega\nmap Vega " + planets_in(dir)[0].name + "\n";
  ASSERT_EQ(run_program(CORVANTH_ORDERS_BIN, {dir}, "", {}, lists).status, 0);
  struct Case {
    int sig;
    bool to_child;  // as the kernel's out-of-memory killer would
    int status;     // 128 + signal: the tool's own death by it
  };
  const Case cases[] = {
      {SIGTERM, false, 128 + SIGTERM}, {SIGINT, false, 128 + SIGINT},
      {SIGHUP, false, 128 + SIGHUP},   {SIGKILL, true, 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    // The preview is told to make its temporary files here, so an empty directory at the end shows
    // that it removed what it made. Each case has its own.
    TempDir tmp;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // A small pipe that nobody reads holds the preview in the middle of its output.
    fcntl(out[1], F_SETPIPE_SZ, 4096);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(out[1], 1);
      // The child gives up its copy of the reading end, and the test keeps its own open. A pipe
      // with no reader left would end the writer with SIGPIPE, where this test needs it to wait.
      close(out[0]);
      setenv("TMPDIR", tmp.path().c_str(), 1);
      execl(CORVANTH_ADMIN_BIN, CORVANTH_ADMIN_BIN, "-path", host.config().c_str(), "-game",
            "Vega", "preview", "--json", "--seed", "3", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // Wait for the scratch host and the child that plays in it to be there.
    pid_t player = -1;
    // Waits up to 2000 times 5 ms, about 10 seconds, until both the child process and something in
    // the scratch directory are there. A signal sent earlier could find nothing to clean up and
    // prove nothing.
    for (int i = 0; i < 2000 && (player < 0 || fs::is_empty(tmp.path())); ++i) {
      usleep(5000);
      player = child_of(pid);
    }
    ASSERT_GT(player, 0);
    ASSERT_FALSE(fs::is_empty(tmp.path()));
    usleep(100000);  // until it is blocked writing
    // SIGKILL can't be caught, so a tool that gets it itself has no chance to remove anything.
    // That case kills the playing child instead and expects the tool to clean up and then end as
    // if by the same signal.
    kill(c.to_child ? player : pid, c.sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The reading end is closed after the tool has ended; closing it earlier could end the tool by
    // SIGPIPE in place of the signal under test.
    close(out[0]);
    // Brings both ways of ending to one number, as a shell shows it. Death by SIGTERM (15) and an
    // exit with 143 both give 143.
    const int got = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    EXPECT_EQ(got, c.status);
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "the scratch host is left behind";
  }
}

// ---------------------------------------------------------------- map and html

#ifdef CORVANTH_HAVE_PNG
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgba;
  // Gives the colour of a pixel in the form the SVG uses, so the two can be compared as text.
  // Pixels lie row by row with 4 bytes each, and fractions are cut off: in a picture 100 wide,
  // (10.7, 2) is pixel 210 and byte 840. The point must lie inside the picture; the fourth byte is
  // not looked at.
  std::string at(double x, double y) const {
    std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", rgba[i], rgba[i + 1], rgba[i + 2]);
    return hex;
  }
};

bool read_png(const std::string& name, Picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, name.c_str()) == 0) return false;
  // Asks the library to convert whatever the file holds to four bytes a pixel. It must be set
  // before the size is worked out, since PNG_IMAGE_SIZE depends on the format.
  image.format = PNG_FORMAT_RGBA;
  p.width = image.width;
  p.height = image.height;
  p.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row step of 0 means rows without gaps, which is what Picture::at counts on.
  return png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr) != 0;
}

// The planets' discs in an SVG map: name -> (x, y, colour).
struct Disc {
  double x, y;
  std::string fill;
};
std::map<std::string, Disc> discs(const std::string& svg) {
  std::map<std::string, Disc> out;
  // The name in the title ends before the space and the opening bracket. The pattern follows the
  // exact order of the attributes, so a change in how the map writes its circles leaves this map
  // empty, and the count of planets in the test then fails.
  std::regex circle(
      "<circle cx=\"([0-9.]+)\" cy=\"([0-9.]+)\" r=\"[0-9.]+\" "
      "fill=\"(#[0-9a-f]{6})\"><title>([^<(]+) \\(");
  for (std::sregex_iterator it(svg.begin(), svg.end(), circle), end; it != end; ++it) {
    out[(*it)[4]] = {std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]};
  }
  return out;
}

// The legend's colour of each empire.
std::map<std::string, std::string> legend(const std::string& svg) {
  std::map<std::string, std::string> out;
  std::regex entry("fill=\"(#[0-9a-f]{6})\"/><text x=\"[0-9.]+\" y=\"[0-9.]+\">([^ <]+) \\(");
  for (std::sregex_iterator it(svg.begin(), svg.end(), entry), end; it != end; ++it) {
    // The legend also has a row for planets without an owner. It is left out, so that the size of
    // the result is the number of empires.
    if ((*it)[2] != "nobody") out[(*it)[2]] = (*it)[1];
  }
  return out;
}

TEST(AdminMapTest, ThePictureShowsEveryHomePlanetInItsOwnersColour) {
  HostFixture host;
  const std::string dir = played_game(host);
  const auto before = tree(dir);
  TempDir out;
  ASSERT_EQ(admin(host, {"map", "-game", "Vega", "-o", out.file("map.svg")}).status, 0);
  ProgramRun png = admin(host, {"map", "-game", "Vega", "-o", out.file("map.png")});
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(tree(dir), before);
  const std::string svg = read_file(out.file("map.svg"));
  EXPECT_NE(svg.find(">Vega"), std::string::npos);  // the title names the game
  Picture pic;
  ASSERT_TRUE(read_png(out.file("map.png"), pic));
  const auto planets = discs(svg);
  const auto colours = legend(svg);
  // The counts come first, because the loops below look names up and would throw on one that is
  // missing.
  ASSERT_EQ(planets.size(), 121u);
  ASSERT_EQ(colours.size(), 3u);
  std::set<std::string> distinct;
  for (const auto& [name, colour] : colours) distinct.insert(colour);
  EXPECT_EQ(distinct.size(), 3u);
  std::map<std::string, std::string> home_owner;
  for (const EmpireRow& e : empires_in(dir)) {
    for (const PlanetRow& p : planets_in(dir)) {
      // The present owner is taken, not the empire whose home it is, since a home planet may have
      // been conquered in the turns played.
      if (p.name == e.homeworld) home_owner[p.name] = p.owner;
    }
  }
  ASSERT_EQ(home_owner.size(), 3u);
  for (const auto& [planet, owner] : home_owner) {
    const Disc& d = planets.at(planet);
    EXPECT_EQ(pic.at(d.x, d.y), colours.at(owner)) << planet;
  }
  // A planet of nobody is grey, unless a home planet's name, which is always
  // shown, was put over it.
  std::vector<std::array<double, 4>> words;
  std::regex text(
      "<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" font-size=\"([0-9.]+)\"[^>]*>([^<]*)</text>");
  for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it) {
    // Inside this loop fs is the font size and hides the namespace of that name.
    double x = std::stod((*it)[1]), y = std::stod((*it)[2]), fs = std::stod((*it)[3]);
    // A generous box around the word, with y as the line the letters stand on. Four letters of
    // size 10 at (100, 50) give x from 98 to 130 and y from 38 to 55. A box that is too large
    // merely skips a planet, while one that is too small would read the colour of a letter.
    words.push_back({x - 2, y - fs * 1.2, x + fs * 0.7 * static_cast<double>((*it)[4].length()) + 2,
                     y + fs * 0.5});
  }
  int grey = 0;
  for (const PlanetRow& p : planets_in(dir)) {
    if (!p.owner.empty()) continue;
    const Disc& d = planets.at(p.name);
    bool covered = false;
    for (const auto& w : words)
      covered = covered || (d.x >= w[0] && d.x <= w[2] && d.y >= w[1] && d.y <= w[3]);
    if (covered) continue;
    EXPECT_EQ(pic.at(d.x, d.y), "#8a8f99") << p.name;
    ++grey;
  }
  // More than 100 of the 121 planets must really have been compared, so the skipping above can't
  // leave the check empty.
  EXPECT_GT(grey, 100);
}
#endif

TEST(AdminMapTest, TurnDrawsTheGameFromItsRecord) {
  HostFixture host;
  const std::string dir = small_game(host);
  TempDir out;
  ProgramRun none = admin(host, {"map", "-game", "Vega", "-turn", "3", "-o", out.file("m.svg")});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no record of turn 3"), std::string::npos) << none.err;
  // A record of turn 3 as the turn record lays it out, holding other tables.
  const std::string rec = dir + "history/0003/";
  fs::create_directories(rec);
  // One planet with a name that the present game lacks, so the picture shows by its names which
  // tables it was drawn from.
  make_game_files(rec, {{"Old", 1, 1, "Vega", 15, 5, true}}, {{"Vega", "Old"}});
  write_file(rec + "detail.data", read_file(dir + "detail.data"));
  write_file(rec + "record", "turn 3\nseed 1\nstarted 0\nkind turn\n");
  // Without its manifest the record is not drawn.
  ProgramRun unlisted = admin(host, {"map", "-game", "Vega", "-turn", "3", "-o", out.file("m.svg")});
  EXPECT_EQ(unlisted.status, 10);
  EXPECT_NE(unlisted.err.find("manifest: missing"), std::string::npos) << unlisted.err;
  // Called after the tables, detail.data and record are in place, so that the manifest is made
  // from the files as they will be read.
  list_in_manifest(rec);
  ASSERT_EQ(admin(host, {"map", "-game", "Vega", "-turn", "3", "-o", out.file("m.svg")}).status, 0);
  const std::string svg = read_file(out.file("m.svg"));
  // A record holds the tables as its turn found them, hence the word before.
  EXPECT_NE(svg.find("Vega, before turn 3"), std::string::npos);
  EXPECT_NE(svg.find(">Old<"), std::string::npos);
  EXPECT_EQ(svg.find(">Aeli<"), std::string::npos);
  // Into the game directory it does not write.
  EXPECT_EQ(admin(host, {"map", "-game", "Vega", "-o", dir + "map.svg"}).status, 10);
  EXPECT_FALSE(file_present(dir + "map.svg"));
}

TEST(AdminHtmlTest, APlainPageWithStandingsMapAndAChartOverTheRecord) {
  HostFixture host;
  const std::string dir = small_game(host);
  for (int n : {1, 2}) {
    const std::string rec = dir + "history/000" + std::to_string(n) + "/";
    fs::create_directories(rec);
    make_game_files(rec,
                    {{"Aeli", -5, -5, "Orion", 15, 40, true}, {"Bel", 6, 4, "Vega", 15, 25, true}},
                    {{"Vega", "Bel"}, {"Orion", "Aeli"}});
    // The record names its own turn, which matches the number of its directory.
    write_file(rec + "record", "turn " + std::to_string(n) + "\nseed 1\nkind turn\n");
    list_in_manifest(rec);
    write_file(rec + "finished", "");
  }
  const auto before = tree(dir);
  TempDir out;
  // The directory page does not exist yet; the command has to make it.
  ASSERT_EQ(admin(host, {"html", "-game", "Vega", "-o", out.path() + "/page"}).status, 0);
  EXPECT_EQ(tree(dir), before);
  const std::string page = read_file(out.path() + "/page/index.html");
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  EXPECT_NE(page.find("<img src=\"map.svg\""), std::string::npos);
  EXPECT_NE(page.find("></span>Vega</td>"), std::string::npos);
  EXPECT_NE(page.find("Vega, after turn 2"), std::string::npos);
  // Two charts, a line per empire each, over the points 0, 1 and 2.
  std::regex line("<polyline [^>]*points=\"([^\"]*)\"");
  int lines = 0;
  for (std::sregex_iterator it(page.begin(), page.end(), line), end; it != end; ++it) {
    ++lines;
    std::string pts = (*it)[1];
    // Each point has one comma between x and y, so three commas are three points: the two records
    // and the game as it is now.
    EXPECT_EQ(std::count(pts.begin(), pts.end(), ','), 3) << pts;
  }
  // Two charts with a line each for Orion and Vega.
  EXPECT_EQ(lines, 4);
  EXPECT_NE(read_file(out.path() + "/page/map.svg").find("<svg"), std::string::npos);
}

// After a prune the records left are of the latest turns: the chart's axis
// and the page's title are those turns' numbers, not the count of records.
TEST(AdminHtmlTest, AfterAPruneTheChartIsOverTheTurnNumbersOnRecord) {
  HostFixture host;
  const std::string dir = small_game(host);
  for (int n : {6, 7}) {
    const std::string rec = dir + "history/000" + std::to_string(n) + "/";
    fs::create_directories(rec);
    make_game_files(rec,
                    {{"Aeli", -5, -5, "Orion", 15, 40 + n, true}, {"Bel", 6, 4, "Vega", 15, 25, true}},
                    {{"Vega", "Bel"}, {"Orion", "Aeli"}});
    write_file(rec + "record", "turn " + std::to_string(n) + "\nseed 1\nkind turn\n");
    list_in_manifest(rec);
    write_file(rec + "finished", "");
  }
  TempDir out;
  ASSERT_EQ(admin(host, {"html", "-game", "Vega", "-o", out.path() + "/page"}).status, 0);
  const std::string page = read_file(out.path() + "/page/index.html");
  EXPECT_NE(page.find("Vega, after turn 7"), std::string::npos);
  // Under each chart's axis: the turns 5 and 6 that the records hold, and 7, now.
  std::regex label("<text x=\"([0-9.]+)\" y=\"[0-9.]+\" text-anchor=\"middle\">([0-9]+)</text>");
  std::vector<std::string> turns;
  std::map<std::string, std::string> x_of;
  for (std::sregex_iterator it(page.begin(), page.end(), label), end; it != end; ++it) {
    turns.push_back((*it)[2]);
    // Both charts write into the same map, so the later one's places remain. The comparison below
    // thus also needs the two charts to put a turn at the same x.
    x_of[(*it)[2]] = (*it)[1];
  }
  // The labels come in page order, three for one chart and then three for the other. Counting the
  // records would have given 0, 1 and 2.
  EXPECT_EQ(turns, (std::vector<std::string>{"5", "6", "7", "5", "6", "7"}));
  // Each line's points stand over those labels, the latest standings last.
  std::regex line("<polyline [^>]*points=\"([^\"]*)\"");
  int lines = 0;
  for (std::sregex_iterator it(page.begin(), page.end(), line), end; it != end; ++it) {
    ++lines;
    std::string pts = (*it)[1];
    std::vector<std::string> xs;
    for (std::size_t at = 0; at < pts.size(); at = pts.find(' ', at) + 1) {
      xs.push_back(pts.substr(at, pts.find(',', at) - at));
    }
    // The places are compared as text, so points and labels must write the same number in the same
    // way.
    EXPECT_EQ(xs, (std::vector<std::string>{x_of["5"], x_of["6"], x_of["7"]})) << pts;
  }
  EXPECT_EQ(lines, 4);
}

// ---------------------------------------------------------------- repair

TEST(AdminRepairTest, RebuildsDamagedIndexesAsAPackWouldAndRecordsWhatItChanged) {
  HostFixture host;
  const std::string dir = played_game(host);
  std::map<std::string, std::string> good;
  for (const char* f : {"planet.index", "empire.index", "fleets.index"})
    good[f] = read_file(dir + f);
  std::string planets = good["planet.index"];
  // Swaps the first entry, bytes 8 to 27, with the third, bytes 48 to 67. The entries stay whole
  // and point at their own records; just their order is wrong.
  std::swap_ranges(planets.begin() + 8, planets.begin() + 28, planets.begin() + 48);
  write_file(dir + "planet.index", planets);
  // Cuts the index to its head, two whole entries and 3 bytes of a third, 27 bytes in all. Here
  // entries are missing and the end is torn, the other kind of damage.
  write_file(dir + "fleets.index", good["fleets.index"].substr(0, 8 + 8 * 2 + 3));
  const auto damaged = tree(dir);
  ASSERT_EQ(admin(host, {"check", "-game", "Vega"}).status, 1);

  ProgramRun run = admin(host, {"repair", "-game", "Vega"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The indexes must come back byte for byte, not just in a form that check accepts.
  for (const auto& [f, bytes] : good) EXPECT_EQ(read_file(dir + f), bytes) << f;
  EXPECT_EQ(admin(host, {"check", "-game", "Vega"}).status, 0);
  EXPECT_FALSE(file_present(host.config() + "corvanth.sem"));
  // Beside the turn records (after turn 2, the latest) it keeps every file
  // as it was, marked finished; the turns keep their numbers.
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir + "history")) {
    std::string n = e.path().filename().string();
    if (n.rfind("repair-", 0) == 0) kept.push_back(n);
  }
  ASSERT_EQ(kept.size(), 1u);
  // The 0002 is the latest turn played. The repair has a name of its own kind and takes no turn
  // number.
  EXPECT_EQ(kept[0].rfind("repair-0002-", 0), 0u) << kept[0];
  const std::string rec = dir + "history/" + kept[0] + "/";
  for (const auto& [f, bytes] : damaged) {
    // The snapshot also holds the turn records, which are not part of what a repair keeps.
    if (f.rfind("history", 0) == 0) continue;
    if (f == "report.data" || f == "orders.data" || f == "detail.data" ||
        f.find(".data") != std::string::npos || f.find(".index") != std::string::npos) {
      EXPECT_EQ(read_file(rec + f), bytes) << f;
    }
  }
  EXPECT_NE(read_file(rec + "record").find("kind repair\n"), std::string::npos);
  EXPECT_TRUE(file_present(rec + "finished"));
  ProgramRun history = admin(host, {"history", "-game", "Vega"});
  EXPECT_EQ(history.status, 0) << history.err;
  // A repair of a sound game succeeds, so it can be called again without harm.
  EXPECT_EQ(admin(host, {"repair", "-game", "Vega"}).status, 0);  // nothing left to do

  // --undo puts the damaged files back, and the next turn is turn 3.
  ProgramRun undo = admin(host, {"repair", "--undo", "-game", "Vega"});
  ASSERT_EQ(undo.status, 0) << undo.err;
  for (const auto& [f, bytes] : damaged) {
    if (f.find(".index") != std::string::npos) {
      EXPECT_EQ(read_file(dir + f), bytes) << f;
    }
  }
  // The check fails again, which shows that the undo really brought the damage back. The game is
  // then repaired once more, so that the turn below has sound tables to work on.
  EXPECT_EQ(admin(host, {"check", "-game", "Vega"}).status, 1);
  EXPECT_EQ(admin(host, {"repair", "-game", "Vega"}).status, 0);
  ASSERT_EQ(host.run({"turn", "-game", "Vega"}).status, 0);
  // Two repairs and an undo lie between turn 2 and this one, and it must still be number 3.
  EXPECT_TRUE(file_present(dir + "history/0003/finished"));
}

// A lock that a live run holds is refused, and so is a damaged data file of
// a game with no record to make it again from: each changes nothing.
TEST(AdminRepairTest, RefusesADamagedDataFileWithoutARecordAndALockThatIsHeld) {
  HostFixture host;
  const std::string dir = small_game(host);
  // Leaves the head and 12 bytes of the first entry. An index can be made again from its data
  // file, so this damage alone would not be refused; the lock is what stops the repair.
  write_file(dir + "planet.index", read_file(dir + "planet.index").substr(0, 20));
  // This process holds the lock the way a running corvanth does.
  ASSERT_EQ(lock_create(host.config().c_str()), 0);
  auto before = tree(dir);
  EXPECT_EQ(admin(host, {"repair", "-game", "Vega"}).status, 5);
  EXPECT_EQ(tree(dir), before);
  lock_remove(host.config().c_str());
  // One left by a run that ended: recover first.
  write_file(host.config() + "corvanth.sem", "");
  EXPECT_EQ(admin(host, {"repair", "-game", "Vega"}).status, 13);
  EXPECT_EQ(tree(dir), before);
  fs::remove(host.config() + "corvanth.sem");
  write_file(dir + "planet.data", read_file(dir + "planet.data") + "torn");
  // The snapshot is taken again, because the test itself has just changed planet.data.
  before = tree(dir);
  ProgramRun run = admin(host, {"repair", "-game", "Vega"});
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("is damaged and the game has no record to make it again from: put its "
                         "table files back from a backup"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(tree(dir), before);
  // A refused repair must also give back the lock it took, or the next command would find one left
  // behind.
  EXPECT_FALSE(file_present(host.config() + "corvanth.sem"));
}

}  // namespace

#endif
