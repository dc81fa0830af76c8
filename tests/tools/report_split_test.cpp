// Tests of splitting a report into per-player files: safe file names whatever
// bytes a name holds, no two names that a case-blind file system would take
// for one, the header's game, turn and date, and the files written.
#include "report_split.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchange/orders.h"
#include "report_text.h"
#include "support/samples.h"
#include "support/testfs.h"
#include "util/result.h"

namespace {

// Builds a zeroed record that carries nothing but its addressee. Kinds 'J' and 'j' are addressed
// by player id and the other kinds by empire name, the same choice that decides between a player-
// and an empire- file in report_split. The argument the kind does not use is ignored, so joins
// pass "" for the empire.
report addressed(char kind, const std::string& empire, int32_t player = 0) {
  report r{};
  report_set_kind(&r, kind);
  if (kind == 'J' || kind == 'j') {
    report_set_player_id(&r, player);
  } else {
    report_set_empire_name(&r, empire.c_str());
  }
  return r;
}

// Keeps the order of the files, so a comparison with the result checks the order in which they
// were opened as well as their names.
std::vector<std::string> names_of(const std::vector<SplitFile>& files) {
  std::vector<std::string> names;
  for (const SplitFile& f : files) names.push_back(f.name);
  return names;
}

// Its fourth member, the map from player to empire joined, is empty, so with this header a join
// stays in its player's file.
const SplitHeader kHeader{"Alpha", 12, "2026-12-22 09:30", {}, {}};

TEST(ReportSplitTest, FileNamesAreSafeWhateverTheNameHolds) {
  struct Case {
    std::string empire;
    std::string file;
  };
  // Letters, digits, '-' and '_' stay; any other byte in these names becomes '%' and two
  // upper-case hex digits, so a space (0x20) gives %20. '%' is escaped as well, or a name holding
  // the text "%20" would look like one holding a space. The empty name still yields a file.
  const std::vector<Case> cases = {
      {"Vega", "empire-Vega.txt"},
      {"Bel Tor", "empire-Bel%20Tor.txt"},
      {"../../etc", "empire-%2E%2E%2F%2E%2E%2Fetc.txt"},
      {".hidden", "empire-%2Ehidden.txt"},
      {"a\\b:c*?", "empire-a%5Cb%3Ac%2A%3F.txt"},
      {"x\xff\x01y", "empire-x%FF%01y.txt"},
      {"100%", "empire-100%25.txt"},
      {"Tab\there", "empire-Tab%09here.txt"},
      {"", "empire-.txt"},
      {"dash-under_9", "empire-dash-under_9.txt"},
  };
  for (const Case& c : cases) {
    // The last argument picks the format: false gives text files ending in .txt, true gives
    // .jsonl.
    std::vector<SplitFile> files = report_split({addressed('A', c.empire)}, kHeader, false);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, c.file) << testing::PrintToString(c.empire);
    // Checked apart from the exact names because these are the rules that matter: a slash would
    // lead out of the target directory, and a leading dot would make a hidden file.
    EXPECT_EQ(files[0].name.find('/'), std::string::npos);
    EXPECT_NE(files[0].name[0], '.');
  }
}

TEST(ReportSplitTest, NamesThatDifferOnlyInLetterCaseGetFilesOfTheirOwn) {
  // The records are grouped by exact name, and the files come in the order their addressees first
  // appear. "Vega-2" is an empire's real name, put here to collide with the suffix that "VEGA" has
  // been given by then.
  std::vector<report> records = {addressed('A', "Vega"), addressed('A', "VEGA"),
                                 addressed('V', "Vega"), addressed('J', "", 17),
                                 addressed('A', "vega"), addressed('j', "", 17),
                                 addressed('A', "Vega-2"), addressed('j', "", -3)};
  std::vector<SplitFile> files = report_split(records, kHeader, false);
  // A suffix is tried against all names taken so far, ignoring case. "vega" cannot have -2, since
  // empire-VEGA-2.txt has it, and gets -3; "Vega-2" meets that same file and becomes Vega-2-2.
  // Player -3 keeps its sign, hence the two dashes.
  EXPECT_EQ(names_of(files),
            (std::vector<std::string>{"empire-Vega.txt", "empire-VEGA-2.txt", "player-17.txt",
                                      "empire-vega-3.txt", "empire-Vega-2-2.txt",
                                      "player--3.txt"}));
  // Each holds its own records only: Vega's arrival and victory.
  EXPECT_NE(files[0].bytes.find("victory"), std::string::npos);
  // The victory is addressed to "Vega", so it must not slip into the file of "VEGA", whose name is
  // equal but for case.
  EXPECT_EQ(files[1].bytes.find("victory"), std::string::npos);
  // A join and a refused join of player 17 share one file, though their kinds differ.
  EXPECT_NE(files[2].bytes.find("joined"), std::string::npos);
  EXPECT_NE(files[2].bytes.find("join refused"), std::string::npos);
}

TEST(ReportSplitTest, TextAndJsonFilesBeginWithTheirHeader) {
  std::vector<report> records = {addressed('A', "Vega"), addressed('J', "", 17)};
  report_set_fleet_number(&records[0], 3);
  std::vector<SplitFile> text = report_split(records, kHeader, false);
  ASSERT_EQ(text.size(), 2u);
  // Below the header and its blank line stands exactly what report_text gives for this addressee's
  // records, so a change in that text needs no change here.
  EXPECT_EQ(text[0].bytes,
            "Corvanth report\nGame: Alpha\nTurn: 12\nDate: 2026-12-22 09:30\nTo:   Empire Vega\n\n" +
                report_text({records[0]}));
  // A header without a turn: the text file says so in words, while the JSON header further down
  // keeps the key with null, so readers always find it.
  SplitHeader unknown{"Alpha", std::nullopt, "2026-12-22 09:30", {}, {}};
  EXPECT_NE(report_split(records, unknown, false)[1].bytes.find(
                "Turn: unknown (no turn record)\nDate: 2026-12-22 09:30\nTo:   Player 17\n"),
            std::string::npos);

  std::vector<SplitFile> json = report_split(records, kHeader, true);
  EXPECT_EQ(names_of(json), (std::vector<std::string>{"empire-Vega.jsonl", "player-17.jsonl"}));
  // Compared byte for byte, which fixes the order of the header's keys and puts one object on each
  // line, the header first and then the records.
  EXPECT_EQ(json[0].bytes,
            "{\"kind\":\"header\",\"game\":\"Alpha\",\"turn\":12,\"date\":\"2026-12-22 09:30\","
            "\"empire_name\":\"Vega\"}\n" +
                report_json(records[0]) + "\n");
  // A player's header has player_id, a number, in the place of empire_name. The cut at the first
  // newline leaves the header line alone.
  const std::string player = report_split(records, unknown, true)[1].bytes;
  EXPECT_EQ(player.substr(0, player.find('\n') + 1),
            "{\"kind\":\"header\",\"game\":\"Alpha\",\"turn\":null,\"date\":\"2026-12-22 09:30\","
            "\"player_id\":17}\n");
  // No records means no files at all, not a file with only a header.
  EXPECT_TRUE(report_split({}, kHeader, false).empty());
}

TEST(ReportSplitTest, HeadersShowHostileNamesEscapedAndKeepTheirBytesInJson) {
  // The name holds an escape sequence and ends in a newline. Printed raw, it could steer a
  // terminal or start a header line of its own.
  const SplitHeader hostile{"Al\x1b]0;x\x07\n", 12, "2026-12-22 09:30", {}, {}};
  // C3 84 is one whole UTF-8 character; the last C3 starts another that never ends, so the name as
  // a whole is not UTF-8.
  std::vector<report> records = {addressed('A', "\xC3\x84\xC3")};
  const std::string text = report_split(records, hostile, false)[0].bytes;
  EXPECT_EQ(text.substr(0, text.find("Turn:")),
            "Corvanth report\nGame: \"Al\\x1B]0;x\\x07\\n\"\n");
  const std::string json = report_split(records, hostile, true)[0].bytes;
  // Cutting at the first newline is sound only because JSON writes the newline inside the game's
  // name as an escape.
  auto header = nlohmann::json::parse(json.substr(0, json.find('\n')));
  EXPECT_FALSE(header.contains("game_hex")) << "the name is UTF-8, control bytes and all";
  EXPECT_EQ(header["game"], "Al\x1b]0;x\x07\n");
  // The hex field holds all bytes of the name, the valid ones too. The readable field beside it
  // keeps C3 84 and shows the stray C3 as the replacement character, EF BF BD.
  EXPECT_EQ(header["empire_name_hex"], "C384C3");
  EXPECT_EQ(header["empire_name"], "\xC3\x84\xEF\xBF\xBD");
  const SplitHeader bad_game{"G\xff", 12, "2026-12-22 09:30", {}, {}};
  const std::string bad = report_split(records, bad_game, true)[0].bytes;
  EXPECT_EQ(nlohmann::json::parse(bad.substr(0, bad.find('\n')))["game_hex"], "47FF");
}

TEST(ReportSplitTest, TheTurnIsThatOfTheLatestFinishedRecord) {
  TempDir game;
  EXPECT_EQ(split_latest_turn(game.prefix()), std::nullopt) << "no history at all";
  make_dir(game.file("history"));
  EXPECT_EQ(split_latest_turn(game.prefix()), std::nullopt) << "no record yet";
  struct Record {
    const char* dir;
    const char* text;  // null: a record directory whose record file is not written yet
  };
  // Only 0002 and 0001 give a usable turn. 0004 is newer but its turn is no number, 0003 has no
  // record file, and "notes" is not a turn's directory, so its 99 does not count. 0002 also has
  // its turn on the second line and CRLF line ends.
  for (const Record& r : std::vector<Record>{{"0001", "turn 1\n"},
                                             {"0002", "seed 77\r\nturn 2\r\nfinished yes\r\n"},
                                             {"0003", nullptr},
                                             {"0004", "turn four\n"},
                                             {"notes", "turn 99\n"}}) {
    make_dir(game.file("history/") + r.dir);
    if (r.text != nullptr) write_file(game.file("history/") + r.dir + "/record", r.text);
  }
  EXPECT_EQ(split_latest_turn(game.prefix()), 2);
  make_dir(game.file("history/10000"));
  write_file(game.file("history/10000/record"), "turn 10000\n");
  EXPECT_EQ(split_latest_turn(game.prefix()), 10000) << "beyond four digits";
}

TEST(ReportSplitTest, HeaderNamesTheGameAndTheReportsDate) {
  TempDir game;
  write_sample_report(game.prefix());
  // The comment line comes first, so the name has to be searched for and not just read from the
  // first line.
  write_file(game.file("detail.data"), "; the test game\nname Alpha\n");
  make_dir(game.file("history"));
  make_dir(game.file("history/0007"));
  write_file(game.file("history/0007/record"), "turn 7\n");
  std::time_t when = std::time(nullptr);
  SplitHeader h = split_header(game.prefix(), game.file("report.data"));
  EXPECT_EQ(h.game, "Alpha");
  // This record directory holds no report to compare with, and the turn is still taken from its
  // record file.
  EXPECT_EQ(h.turn, 7);
  std::string now = split_date(when), later = split_date(when + 60);
  EXPECT_TRUE(h.date == now || h.date == later) << h.date;
  // Date and time to the minute, without seconds: ten characters, a space and five more.
  EXPECT_EQ(h.date.size(), 16u);

  // An empty directory: each part of the header falls back by itself, and a missing file is no
  // error.
  TempDir bare;
  SplitHeader none = split_header(bare.prefix(), bare.file("report.data"));
  EXPECT_EQ(none.game, "unknown");
  EXPECT_EQ(none.turn, std::nullopt);
  EXPECT_EQ(none.date, "unknown");
}

TEST(ReportSplitTest, AJoinGoesWithTheEmpireItJoinedAs) {
  std::vector<report> records = {addressed('J', "", 17), addressed('j', "", 17),
                                 addressed('J', "", 18), addressed('A', "Vega")};
  // Player 17 joined as Vega; player 18 is not in the map, so that join stays in a player file.
  SplitHeader h{"Alpha", 3, "2026-12-22 09:30", {{17, "Vega"}}, {}};
  std::vector<SplitFile> files = report_split(records, h, false);
  // Vega's file comes first because player 17's join, the first record, already opens it, long
  // before the arrival addressed to Vega.
  EXPECT_EQ(names_of(files),
            (std::vector<std::string>{"empire-Vega.txt", "player-17.txt", "player-18.txt"}));
  EXPECT_NE(files[0].bytes.find("To:   Empire Vega\n"), std::string::npos) << files[0].bytes;
  // The text after the first blank line is the body. It holds the join and the arrival in record
  // order, as report_text shows the two together.
  EXPECT_EQ(files[0].bytes.substr(files[0].bytes.find("\n\n") + 2),
            report_text({records[0], records[3]}));
  EXPECT_EQ(files[1].bytes.substr(files[1].bytes.find("\n\n") + 2), report_text({records[1]}))
      << "a refused join is the player's alone";
  const std::string json = report_split(records, h, true)[0].bytes;
  EXPECT_EQ(nlohmann::json::parse(json.substr(0, json.find('\n')))["empire_name"], "Vega");
}

// The record that holds the report: the same file, or the same bytes; its
// turn's join orders, where a player named one empire only.
TEST(ReportSplitTest, TheHeaderIsThatOfTheRecordThatHoldsTheReport) {
  TempDir game;
  write_file(game.file("detail.data"), "name Alpha\n");
  make_dir(game.file("history"));
  for (const char* n : {"0005", "0006"}) {
    const std::string rec = game.file("history/") + n + "/";
    make_dir(rec);
    // The fourth character of the directory name is its last digit, which tells the two turns
    // apart.
    write_file(rec + "record", std::string("turn ") + (n[3] == '5' ? "5" : "6") + "\n");
    write_sample_report(rec);
  }
  // Turn 6's report differs from turn 5's in its last byte.
  std::string six = read_file(game.file("history/0006/report.data"));
  // Flipping the lowest bit keeps the length, so only a comparison of contents can tell the two
  // reports apart.
  six.back() = static_cast<char>(six.back() ^ 1);
  write_file(game.file("history/0006/report.data"), six);
  // The calls after the open name no file, so the order create, open, append, close matters. The
  // close comes before split_header has to read these joins.
  ASSERT_EQ(orders_create(game.file("history/0005/").c_str()), RC_OK);
  ASSERT_EQ(orders_open(game.file("history/0005/").c_str()), RC_OK);
  // Player 18 names two empires, so which one was joined cannot be told, and the expected map
  // leaves that player out.
  for (auto [player, name] : std::vector<std::pair<int32_t, const char*>>{
           {17, "Vega"}, {18, "Orion"}, {18, "Lyra"}}) {
    order o{};
    orders_set_kind(&o, 'J');
    orders_set_player_id(&o, player);
    orders_set_empire_name(&o, name);
    ASSERT_EQ(orders_append(&o), RC_OK);
  }
  ASSERT_EQ(orders_close(), RC_OK);

  write_file(game.file("report.data"), read_file(game.file("history/0005/report.data")));
  SplitHeader copy = split_header(game.prefix(), game.file("report.data"));
  EXPECT_EQ(copy.game, "Alpha");
  EXPECT_EQ(copy.turn, 5) << "a copy of turn 5's report, though turn 6 is the latest";
  EXPECT_EQ(copy.joined_as, (std::map<int32_t, std::string>{{17, "Vega"}}));

  // The prefix is the record directory itself, which has no detail.data; the name comes from the
  // game directory two levels up.
  SplitHeader own = split_header(game.file("history/0006/"), game.file("history/0006/report.data"));
  EXPECT_EQ(own.game, "Alpha") << "the game above the record";
  EXPECT_EQ(own.turn, 6);
  // Turn 6 has no orders file, which gives an empty map and no failure.
  EXPECT_TRUE(own.joined_as.empty());

  // One byte short of turn 6's report, so it matches to its end but differs in length. The turn
  // must be unknown then, not the latest one.
  write_file(game.file("report.data"), six.substr(0, six.size() - 1));
  SplitHeader none = split_header(game.prefix(), game.file("report.data"));
  EXPECT_EQ(none.turn, std::nullopt) << "the report of no turn on record";
}

// Reports larger than a piece of the comparison, alike but for one byte far
// into them: the record is found by every byte, not by the first piece.
TEST(ReportSplitTest, TheRecordOfALargeReportIsFoundByEveryByte) {
  TempDir game;
  std::string bytes(300000, 'r');
  // The pattern repeats every 251 bytes, a prime, so pieces of a power-of-two size do not all look
  // alike and a mix-up of pieces would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  // Returns a copy with one bit changed at the given offset; the size stays the same, which rules
  // out a decision by size alone.
  auto flipped = [&](std::size_t at) {
    std::string b = bytes;
    b[at] = static_cast<char>(b[at] ^ 1);
    return b;
  };
  make_dir(game.file("history"));
  for (const char* n : {"0005", "0006"}) make_dir(game.file("history/") + n);
  write_file(game.file("history/0005/report.data"), bytes);
  write_file(game.file("history/0006/report.data"), flipped(bytes.size() - 1));
  struct Case {
    const char* what;
    std::string report;
    std::string record;
  };
  // An empty record means that no directory matches. Turns 5 and 6 differ only in the byte at
  // offset 299999, so the first two cases are decided by the very last byte.
  const Case cases[] = {
      {"turn 5's bytes", bytes, game.file("history/0005/")},
      {"turn 6's bytes", flipped(bytes.size() - 1), game.file("history/0006/")},
      {"neither's: one byte past the first piece", flipped(70000), ""},
      {"neither's: the first byte", flipped(0), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(game.file("copy.data"), c.report);
    EXPECT_EQ(split_record_of(game.prefix(), game.file("copy.data")), c.record);
  }
  // Of the records that hold the same bytes, the latest turn's: 10000 comes after 9999.
  for (const char* n : {"9999", "10000"}) {
    make_dir(game.file("history/") + n);
    write_file(game.file("history/") + n + "/report.data", "same");
  }
  write_file(game.file("copy.data"), "same");
  // The numbers are compared, not the names: as text, "10000" would sort before "9999".
  EXPECT_EQ(split_record_of(game.prefix(), game.file("copy.data")), game.file("history/10000/"));
}

TEST(ReportSplitTest, WritesEveryFileIntoTheDirectory) {
  TempDir out;
  // Only a path so far; the directory is not made here, so the first write has to create it.
  const std::string dir = out.file("mail");
  std::vector<SplitFile> files = {{"empire-Vega.txt", "one\n"}, {"player-17.txt", "two\n"}};
  std::vector<std::string> written;
  std::string error;
  ASSERT_EQ(report_split_write(dir, files, written, error), RC_OK) << error;
  EXPECT_EQ(written, (std::vector<std::string>{dir + "/empire-Vega.txt", dir + "/player-17.txt"}));
  EXPECT_EQ(read_file(dir + "/empire-Vega.txt"), "one\n");
  // Again into the same directory: the files are replaced whole.
  files[1].bytes = "three\n";
  written.clear();
  // A trailing slash on the directory is accepted as well.
  ASSERT_EQ(report_split_write(dir + "/", files, written, error), RC_OK) << error;
  EXPECT_EQ(read_file(dir + "/player-17.txt"), "three\n");
  // The temporary name used while a file is replaced must be gone once the write succeeds.
  EXPECT_FALSE(file_present(dir + "/.new-player-17.txt"));

  write_file(out.file("plain"), "a file, not a directory");
  // Emptied so that the check below shows that the failed call reports no file as written.
  written.clear();
  EXPECT_EQ(report_split_write(out.file("plain"), files, written, error), RC_IO);
  EXPECT_TRUE(written.empty());
  EXPECT_NE(error.find("plain"), std::string::npos) << error;
}

}  // namespace
