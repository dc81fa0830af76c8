// How the tools show a game's names: a sound name as it is, any other one
// escaped so that nothing reaches the terminal raw; in JSON, every byte of a
// name that is not UTF-8 kept in a KEY_hex member.
#include "tool_show.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

TEST(ToolShowTest, SoundNamesStayAndEveryOtherOneIsEscaped) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"Vega", "Vega"},
      {"Bel Tor", "Bel Tor"},
      {"", ""},
      {"\xC3\x84gir", "\xC3\x84gir"},
      {"\x1b[31mRed", "\"\\x1B[31mRed\""},
      {"Bell\x07", "\"Bell\\x07\""},
      {"line1\nFAKE", "\"line1\\nFAKE\""},
      {"\xff\xfe", "\"\\xFF\\xFE\""},
      // A UTF-8 name cut inside its last character.
      {"\xC3\x84\xC3", "\"\xC3\x84\\xC3\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {" lead", "\" lead\""},
      {"del\x7f", "\"del\\x7F\""},
      // The control characters U+0080 to U+009F in UTF-8: a control sequence
      // (U+009B) and a line end (U+0085) that a terminal may act on.
      {"\xC2\x9B" "2J", "\"\\xC2\\x9B2J\""},
      {"one\xC2\x85two", "\"one\\xC2\\x85two\""},
      {"no\xC2\xA0" "break", "no\xC2\xA0" "break"},  // U+00A0 is printable
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show_text(c.name), c.shown) << c.name;
  }
  EXPECT_EQ(show_cell("Vega", 6), "Vega  ");
  EXPECT_EQ(show_cell("a\nb", 2), "\"a\\nb\"");
}

TEST(ToolShowTest, AnExcerptIsShortAndEscaped) {
  EXPECT_EQ(show_excerpt("short", 10), "\"short\"");
  EXPECT_EQ(show_excerpt("root:x:0:0:root:/root:/bin/bash", 8), "\"root:x:0\"...");
  EXPECT_EQ(show_excerpt("\x1b]0;title\x07 and more", 6), "\"\\x1B]0;ti\"...");
  // Not cut inside a character.
  EXPECT_EQ(show_excerpt("ab\xC3\x84z", 3), "\"ab\"...");
  EXPECT_EQ(show_excerpt("a\xF0\x9F\x9A\x80z", 4), "\"a\"...");
  // Bytes that are no UTF-8 at all are cut where they are, not to nothing.
  EXPECT_EQ(show_excerpt(std::string(20, '\x80'), 4), "\"\\x80\\x80\\x80\\x80\"...");
}

TEST(ToolShowTest, JsonKeepsEveryByteOfANameThatIsNotUtf8) {
  nlohmann::ordered_json j;
  json_put_text(j, "name", "Vega");
  json_put_text(j, "bad", std::string("\xC3\x84\xC3", 3));
  EXPECT_EQ(json_text(j), R"({"name":"Vega","bad":"Ä�","bad_hex":"C384C3"})");

  nlohmann::json changes = {{"joined", {{{"empire", "\xff"}, {"home", "Aeli"}}}},
                            {"resigned", {"Orion", "\x80x"}},
                            {"seed", 7}};
  json_add_hex(changes);
  EXPECT_EQ(changes["joined"][0]["empire_hex"], "FF");
  EXPECT_FALSE(changes["joined"][0].contains("home_hex"));
  EXPECT_EQ(changes["resigned_hex"], nlohmann::json({"4F72696F6E", "8078"}));
  EXPECT_FALSE(changes.contains("seed_hex"));
  // Written whole, the bad bytes as U+FFFD, never an exception.
  EXPECT_NO_THROW((void)json_text(changes, 2));
}

}  // namespace
