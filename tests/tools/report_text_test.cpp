// Tests of reading a report file whole and showing it: every kind as JSON
// with every field, the text grouped by addressee with tables and the map
// grid, the selection, and the records before a damaged one.
#include "report_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchange/bytes.h"
#include "support/samples.h"
#include "support/testfs.h"
#include "util/result.h"

namespace {

using namespace exbytes;
using json = nlohmann::ordered_json;

// The json alias is nlohmann's ordered_json, which keeps keys as they stand in the text, so
// comparing this list checks the order of the fields too.
std::vector<std::string> keys_of(const json& j) {
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  return keys;
}

// The newline ends a line and does not separate two, so "a\n\nb\n" gives "a", "" and "b" with no
// empty entry at the end. Line counts in the tests rely on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Gives each test a directory of its own and the sample report read back from it. The tests pick
// samples by index, so the order in which the samples are written is part of what they depend on:
// 0 is 'A', 2 'D', 3 'F', 7 'P', 10 'W' and 13 's'.
class ReportTextTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the bodies may index the 15 records
  // without checking again.
  void SetUp() override {
    ASSERT_EQ(write_sample_report(dir_.prefix()), 15);
    sample_ = report_file_read(dir_.file("report.data"));
    ASSERT_EQ(sample_.rc, RC_OK) << sample_.error;
    ASSERT_EQ(sample_.records.size(), 15u);
  }
  // A map view around `centre` with the given planets.
  static report map_view(const char* centre,
                         const std::vector<std::pair<const char*, location>>& planets) {
    report r{};
    report_set_kind(&r, 'M');
    report_set_empire_name(&r, "Vega");
    report_set_centre(&r, centre);
    for (const auto& [n, loc] : planets) {
      // The entry setters take no index, so an entry has to be added before its name and location
      // are set.
      report_add_entry(&r);
      report_set_entry_name(&r, n);
      report_set_location(&r, loc);
    }
    return r;
  }

  TempDir dir_;
  ReportFile sample_;
};

TEST_F(ReportTextTest, JsonOfEveryKindCarriesEveryField) {
  const std::vector<KindKeys>& want = report_json_keys();
  // The key table and the samples must stand in the same order, as record i is checked against row
  // i. A kind added to one needs its sample at the same place in the other.
  for (std::size_t i = 0; i < want.size(); ++i) {
    json j = json::parse(report_json(sample_.records[i]));
    EXPECT_EQ(j["kind"], want[i].kind);
    EXPECT_EQ(keys_of(j), want[i].keys) << want[i].kind;
    if (j.contains("entries")) {
      // Without this, a list sample that lost its entries would pass, since the loop below would
      // have nothing to check.
      ASSERT_FALSE(j["entries"].empty());
      for (const json& e : j["entries"]) EXPECT_EQ(keys_of(e), want[i].entry_keys);
    }
  }
  // One object compared whole, values included. A count of 0 ships is written out, not left away.
  EXPECT_EQ(
      json::parse(report_json(sample_.records[2])),
      json::parse(R"({"kind":"defence","letter":"D","empire_name":"Orion",)"
                  R"("planet_name":"Bel Tor","enemy_name":"Vega","ships":0,"enemy_ships":4})"));
  EXPECT_EQ(json::parse(report_json(sample_.records[7]))["entries"][1],
            json::parse(R"({"name":"Bel Tor","x":-20,"y":5,"production":2,"ships":4})"));
  EXPECT_EQ(json::parse(report_json(sample_.records[10]))["text"], "Hello, \"all\"\n");
  // A refused order keeps the number as it was given; -1 must stay signed and not turn into a
  // large positive count.
  EXPECT_EQ(json::parse(report_json(sample_.records[13]))["ships"], -1);
}

TEST_F(ReportTextTest, JsonStaysValidForNamesThatAreNoUtf8) {
  report r{};
  report_set_kind(&r, 'V');
  // FF and 80 are no UTF-8, and each becomes its own replacement character. The control byte 01 is
  // valid UTF-8 and stays, escaped by JSON.
  report_set_empire_name(&r, "\xFF\x80Vega\x01");
  report_set_winner(&r, "Caf\xC3\xA9");
  json j = json::parse(report_json(r));
  EXPECT_EQ(j["empire_name"], "\xEF\xBF\xBD\xEF\xBF\xBDVega\x01");
  // Valid UTF-8 beyond ASCII passes unchanged and so gets no _hex field.
  EXPECT_EQ(j["winner"], "Caf\xC3\xA9");
  // Every byte comes back from the _hex field beside the one that is no UTF-8.
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"kind", "letter", "empire_name",
                                                  "empire_name_hex", "winner"}));
  // All bytes in order, with those of "Vega" (56 65 67 61) between the bad ones, so the name can
  // be rebuilt from this field alone.
  EXPECT_EQ(j["empire_name_hex"], "FF805665676101");
}

TEST_F(ReportTextTest, EveryByteOfEveryNameAndTextIsRecoverableFromJson) {
  // Turns two hex digits at a time back into a byte: "FF80" gives the bytes FF and 80.
  auto from_hex = [](const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
  };
  // The field's bytes: from NAME_hex when there is one, else the text itself.
  auto bytes_of = [&](const json& j, const std::string& key) {
    return j.contains(key + "_hex") ? from_hex(j[key + "_hex"]) : j[key].get<std::string>();
  };
  std::string all;
  // Byte 0 is left out because the setters take C strings, which it would end.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  // Fifteen bytes is the longest name, and the 255 byte values divide into exactly 17 such names,
  // so each value occurs in a name once.
  for (std::size_t at = 0; at < all.size(); at += 15) {
    const std::string name = all.substr(at, 15);
    SCOPED_TRACE(at);
    report w{};
    report_set_kind(&w, 'W');
    report_set_empire_name(&w, name.c_str());
    report_set_sender(&w, "Vega");
    // The text is the name followed by all values, 270 bytes, so the same bytes are tried in a
    // field longer than a name can be.
    report_set_text(&w, (name + all).c_str());
    json j = json::parse(report_json(w));
    EXPECT_EQ(bytes_of(j, "empire_name"), name);
    EXPECT_EQ(bytes_of(j, "sender"), "Vega");
    // A plain name must not get a hex field, or a reader could not take its presence as a sign of
    // bytes that are no UTF-8.
    EXPECT_FALSE(j.contains("sender_hex"));
    EXPECT_EQ(bytes_of(j, "text"), name + all);

    report f{};
    report_set_kind(&f, 'F');
    report_set_empire_name(&f, "Vega");
    // Names inside entries are tried as well as those of the record itself, here the origin of a
    // fleet and below the name of a planet.
    report_add_entry(&f);
    report_set_origin(&f, name.c_str());
    report_set_destination(&f, "Aeli");
    json e = json::parse(report_json(f))["entries"][0];
    EXPECT_EQ(bytes_of(e, "origin"), name);
    EXPECT_EQ(bytes_of(e, "destination"), "Aeli");

    report p = map_view("Aeli", {{name.c_str(), {1, 2}}});
    EXPECT_EQ(bytes_of(json::parse(report_json(p))["entries"][0], "name"), name);
  }
}

TEST_F(ReportTextTest, TextShowsBytesThatAreNoUtf8Escaped) {
  report v{};
  report_set_kind(&v, 'V');
  report_set_empire_name(&v, "\xFFVega");
  // The first C3 A9 is a whole character, the last C3 stands alone. In the output only the stray
  // byte is escaped, but the name as a whole is put in quotes.
  report_set_winner(&v, "Caf\xC3\xA9\xC3");
  report w{};
  report_set_kind(&w, 'W');
  report_set_empire_name(&w, "Vega");
  report_set_sender(&w, "Caf\xC3\xA9");
  // A message is escaped like a name but gets no quotes, because it stands on lines of its own.
  report_set_text(&w, "na\xEFve \xC3\xA9");
  EXPECT_EQ(report_text({v, w}),
            "Empire \"\\xFFVega\"\n"
            "  victory        \"Caf\xC3\xA9\\xC3\" has won: it holds the home planet of every empire\n"
            "\n"
            "Empire Vega\n"
            "  message        from Caf\xC3\xA9:\n"
            "                 na\\xEFve \xC3\xA9\n");
}

TEST_F(ReportTextTest, TextGroupsRecordsByAddresseeInFileOrder) {
  std::vector<std::string> headings, labels;
  for (const std::string& line : lines_of(report_text(sample_.records))) {
    // A heading is known by having no indent, since the lines of a record start with blanks.
    if (!line.empty() && line[0] != ' ') headings.push_back(line);
    // A label starts after exactly two blanks and ends at the next double blank, so "fleet list"
    // keeps its single one. Table, grid and message lines are indented further and are skipped.
    if (line.size() > 2 && line[0] == ' ' && line[2] != ' ')
      labels.push_back(line.substr(2, line.find("  ", 2) - 2));
  }
  EXPECT_EQ(headings,
            (std::vector<std::string>{"Empire Vega", "Empire Orion", "Player 17", "Player 18"}));
  // Twelve records are Vega's and come first in file order. The defence is the third record of the
  // file, yet it follows them all because it is addressed to Orion.
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "arrival", "attack", "fleet list", "scouting", "map view", "planet list",
                        "sent", "victory", "message", "map refused", "send refused",
                        "write refused", "defence", "joined", "join refused"}));
  const std::string text = report_text(sample_.records);
  // Names with a blank are quoted, "Bel Tor", and plain ones are not. The message ends in a
  // newline, and the part with two blanks after it shows that this adds no empty line before the
  // next record.
  for (const char* part : {
           "fleet 3 reached one of our planets",
           "fleet 5 attacked a planet of Orion: 4 of our ships and 0 defending ships left",
           "\"Bel Tor\" was attacked by Vega: 0 of our ships and 4 attacking ships left",
           "fleet 9 scouted a planet of nobody: production 3, 11 ships",
           "player 17; home planet Aeli",
           "fleet 11 left Aeli for Cyr with 6 ships",
           "Orion has won",
           "from Orion:\n                 Hello, \"all\"\n  ",
           "player 18: the empire name is taken already",
           "around Zed: the centre planet does not belong to the empire",
           "-1 ships from Aeli to Xan: the destination planet does not exist",
           "to Nobody: the recipient empire does not exist",
       }) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(report_text({}), "no records\n");
}

// What players read: a number of ships in the singular for one, a message
// line by line (control bytes escaped, no line forged), and a map view that
// runs past the galaxy's edge marked there.
TEST_F(ReportTextTest, PlayersReadShipsMessagesAndEdgesAsTheyAre) {
  struct Case {
    const char* what;
    report r;
    std::string want;
  };
  auto addressed = [](char kind, const char* empire) {
    report r{};
    report_set_kind(&r, kind);
    report_set_empire_name(&r, empire);
    return r;
  };
  report sent = addressed('S', "Vega");
  report_set_fleet_number(&sent, 4);
  report_set_origin(&sent, "Aeli");
  report_set_destination(&sent, "Cyr");
  report_set_ships(&sent, 1);
  report refused = addressed('s', "Vega");
  report_set_origin(&refused, "Aeli");
  report_set_destination(&refused, "Cyr");
  report_set_ships(&refused, 1);
  // Reason 'S' is what selects the sentence about the number of ships expected below.
  report_set_reason(&refused, 'S');
  // No owner and no production are set, so the text has to say "nobody" and 0.
  report scout = addressed('I', "Vega");
  report_set_fleet_number(&scout, 2);
  report_set_ships(&scout, 1);
  report attack = addressed('B', "Vega");
  report_set_fleet_number(&attack, 2);
  report_set_enemy_name(&attack, "Orion");
  report_set_ships(&attack, 1);
  report_set_enemy_ships(&attack, 1);
  report mail = addressed('W', "Vega");
  report_set_sender(&mail, "Orion");
  // The second and third lines imitate a heading and a victory record, and the last starts with a
  // terminal escape sequence.
  report_set_text(&mail, "Dear Vega,\nEmpire Vega\n  victory        Orion has won\n\x1b[2Jbye\tnow\n");
  report empty = addressed('W', "Vega");
  report_set_sender(&empty, "Orion");
  report_set_text(&empty, "");
  const Case cases[] = {
      {"one ship sent", sent, "  sent           fleet 4 left Aeli for Cyr with 1 ship\n"},
      {"one ship refused", refused,
       "  send refused   1 ship from Aeli to Cyr: the number of ships is not above 0, or more "
       "than the origin holds\n"},
      {"one ship scouted", scout, "  scouting       fleet 2 scouted a planet of nobody: production 0, 1 ship\n"},
      {"one ship left", attack,
       "  attack         fleet 2 attacked a planet of Orion: 1 of our ships and 1 defending ship left\n"},
      {"a message of lines", mail,
       "  message        from Orion:\n"
       "                 Dear Vega,\n"
       "                 Empire Vega\n"
       "                   victory        Orion has won\n"
       "                 \\x1B[2Jbye\\tnow\n"},
      {"an empty message", empty, "  message        from Orion: an empty message\n"},
  };
  for (const Case& c : cases) {
    const std::string text = report_text({c.r});
    // The heading line is cut off first, so what is compared is the record's text alone. For the
    // message this shows its lines indented under the record, where none can pass for a heading.
    EXPECT_EQ(text.substr(text.find('\n') + 1), c.want) << c.what;
  }

  // A grid around a planet near the corner of a galaxy of x -20 to 19, y -20 to 19.
  report r = map_view("Aeli", {{"Aeli", {-18, 17}}, {"Cyr", {-15, 19}}});
  // The upper bounds are exclusive: 20 means that 19 is the last coordinate inside, as the note
  // under the grid says.
  const GalaxyBounds galaxy{-20, 20, -20, 20};
  std::vector<std::string> lines = lines_of(report_map_grid(r, "", &galaxy));
  // The range line, 15 rows, the note on the edge and two planets. The note comes before the
  // legend, at index 16.
  ASSERT_EQ(lines.size(), 1u + 15u + 1u + 2u);
  EXPECT_EQ(lines[0], "x -25 to -11 across, y 10 to 24 down");
  // Row y 10 is inside the galaxy, but x -25 to -21 is not, which gives five marks.
  EXPECT_EQ(lines[1], "10 | # # # # # . . . . . . . . . .");
  EXPECT_EQ(lines[8], "17 | # # # # # . . @ . . . . . . .");
  EXPECT_EQ(lines[10], "19 | # # # # # . . . . . A . . . .");
  // Row y 20 is the first beyond the edge, so it is marked all across, whatever x is.
  EXPECT_EQ(lines[11], "20 | # # # # # # # # # # # # # # #");
  EXPECT_EQ(lines[16], "# beyond the galaxy's edge (x -20 to 19, y -20 to 19)");
  // Inside the galaxy, or without its bounds, the grid is as it was.
  const GalaxyBounds wide{-100, 100, -100, 100};
  // With no cell beyond the edge, neither marks nor the note may appear, so the output is the same
  // as without bounds.
  EXPECT_EQ(report_map_grid(r, "", &wide), report_map_grid(r, ""));
  EXPECT_EQ(report_map_grid(r, "").find('#'), std::string::npos);
}

TEST_F(ReportTextTest, ListsAreAlignedTables) {
  // Samples 3 and 7 are the fleet list and the planet list, both with two entries of different
  // widths.
  const std::string text = report_text({sample_.records[3], sample_.records[7]});
  // Each column is as wide as its widest cell, the quotes of "Bel Tor" counted. Names are set to
  // the left and numbers to the right, headings included.
  EXPECT_NE(text.find("  planet list    2 planets\n"
                      "                 planet       x   y  production  ships\n"
                      "                 Aeli        10  20           5     30\n"
                      "                 \"Bel Tor\"  -20   5           2      4\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  fleet list     2 fleets in flight\n"
                      "                 fleet  from  to   ships  distance\n"
                      "                     7  Aeli  Cyr     12         9\n"
                      "                     8  Aeli  Dun      1         2\n"),
            std::string::npos)
      << text;
}

TEST_F(ReportTextTest, MapGridAroundItsCentreWithALegend) {
  // The centre is given as "aeli" and must still find "Aeli". Cyr and Dun lie in opposite corners
  // of the grid, and Eos, at x 18, is one column beyond it.
  report r = map_view("aeli", {{"Aeli", {10, 20}},
                               {"Cyr", {3, 13}},
                               {"Dun", {17, 27}},
                               {"Eos", {18, 20}},
                               {"Fay", {11, 19}}});
  std::vector<std::string> lines = lines_of(report_map_grid(r, ""));
  ASSERT_EQ(lines.size(), 1u + 15u + 5u);
  EXPECT_EQ(lines[0], "x 3 to 17 across, y 13 to 27 down");
  EXPECT_EQ(lines[1], "13 | A . . . . . . . . . . . . . .");
  // Row y 20 is at index 8, after the range line and rows 13 to 19, with the centre in the middle
  // column.
  EXPECT_EQ(lines[8], "20 | . . . . . . . @ . . . . . . .");
  EXPECT_EQ(lines[15], "27 | . . . . . . . . . . . . . . B");
  EXPECT_EQ(lines[16], "@  Aeli  (10, 20)  centre");
  EXPECT_EQ(lines[17], "A  Cyr   (3, 13)");
  // A planet outside keeps its place in the legend and uses up a letter, so Fay after it is D and
  // not C.
  EXPECT_EQ(lines[19], "C  Eos   (18, 20)  outside the grid");
  EXPECT_EQ(lines[20], "D  Fay   (11, 19)");
  // Fay at (11, 19) is one right of the centre and one up, as y grows downwards.
  EXPECT_EQ(lines[7], "19 | . . . . . . . . D . . . . . .");
  EXPECT_EQ(lines[18], "B  Dun   (17, 27)");
}

TEST_F(ReportTextTest, MapGridEdgeCases) {
  // Two planets in one cell, and a centre that is not in the list.
  report r = map_view("Zed", {{"Aeli", {-32768, 32767}}, {"Cyr", {-32768, 32767}}});
  std::vector<std::string> lines = lines_of(report_map_grid(r, "> "));
  ASSERT_EQ(lines.size(), 1u + 15u + 2u);
  EXPECT_EQ(lines[0],
            "> x -32775 to -32761 across, y 32760 to 32774 down; the centre is not in "
            "the list");
  // Two planets in one cell show as '&' instead of a letter. The prefix "> " stands before this
  // line as before the others.
  EXPECT_EQ(lines[8], "> 32767 | . . . . . . . & . . . . . . .");
  EXPECT_EQ(lines[16], "> A  Aeli  (-32768, 32767)  shares a cell (&)");
  // Without planets there is no grid, not even a range line, while the text of the record still
  // says that it holds 0 planets.
  EXPECT_EQ(report_map_grid(map_view("Zed", {}), ""), "");
  EXPECT_NE(report_text({map_view("Zed", {})}).find("map view       around Zed: 0 planets\n"),
            std::string::npos);
}

TEST_F(ReportTextTest, SelectionByEmpireAndPlayer) {
  auto kinds = [&](const ReportSelection& s) {
    std::string k;
    for (const report& r : sample_.records) {
      if (report_selected(r, s)) k += report_get_kind(&r);
    }
    return k;
  };
  // An empty selection takes all records; naming an empire or a player narrows it.
  EXPECT_EQ(kinds({}), "ABDFIJMPSVWjmsw");
  // Letter case is ignored, and only the addressee counts: the attack that names Orion as the
  // enemy is Vega's record and is not taken.
  EXPECT_EQ(kinds({{"ORION"}, {}}), "D");
  EXPECT_EQ(kinds({{}, {18}}), "j");
  // Empires and players add up, so a record is taken when either list has its addressee. Entries
  // that match nothing are no error.
  EXPECT_EQ(kinds({{"orion", "Nobody"}, {17, 99}}), "DJ");
  // Sixteen characters, one more than a name can hold; it must match nothing, and must not be cut
  // down to a name that fits.
  EXPECT_EQ(kinds({{"OrionOrionOrionX"}, {}}), "") << "no name is that long";
}

TEST_F(ReportTextTest, ReadingStopsAtTheDamageAndNamesItsOffset) {
  const std::string whole = read_file(dir_.file("report.data"));
  const std::string cut = dir_.file("cut.data");
  // The first two records are 21 and 45 bytes long.
  write_file(cut, whole.substr(0, 8 + 21 + 45 + 30));
  ReportFile f = report_file_read(cut);
  EXPECT_EQ(f.rc, RC_MAGIC);
  // The whole records before the damage are still handed out, together with the error code.
  ASSERT_EQ(f.records.size(), 2u);
  EXPECT_EQ(report_get_kind(&f.records[1]), 'B');
  // The offset is where the damaged record starts, 74, not where the file ends, 104.
  EXPECT_EQ(f.error, cut + ": damaged record at byte offset 74: the file ends inside it");

  // The extra byte lands at offset 8 + 21 = 29, just where the second record's kind is expected.
  write_file(cut, whole.substr(0, 8 + 21) + "\x01" + whole.substr(8 + 21));
  f = report_file_read(cut);
  EXPECT_EQ(f.rc, RC_MAGIC);
  // Reading does not look for the next good record past the damage, though whole ones follow the
  // extra byte.
  EXPECT_EQ(f.records.size(), 1u);
  EXPECT_EQ(f.error, cut + ": damaged record at byte offset 29: unknown kind byte \"\\x01\"");

  // A file that starts as an orders file does. The code is the same as for a damaged record, so
  // only the message tells the two apart.
  write_file(cut, orders_magic());
  f = report_file_read(cut);
  EXPECT_EQ(f.rc, RC_MAGIC);
  EXPECT_NE(f.error.find("is not a report file"), std::string::npos);
  f = report_file_read(dir_.file("missing.data"));
  // A file that cannot be opened has a code of its own, which keeps it apart from one with wrong
  // contents.
  EXPECT_EQ(f.rc, RC_IO);
  EXPECT_EQ(f.error, "cannot open " + dir_.file("missing.data"));
}

}  // namespace
