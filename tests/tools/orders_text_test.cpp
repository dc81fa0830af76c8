// Tests of the readable text form of orders: every verb, quoting of any
// byte, comments and line ends, the limits, and the refusal of bad lines.
#include "orders_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/samples.h"

namespace {

// Every getter's answer for the kind, so that parsed records compare whole.
std::string describe(const order& o) {
  std::string s(1, orders_get_kind(&o));
  char buf[16];
  // A getter gives null when the kind has no such field, and the field is then left out. All the
  // names share buf, so each is copied into the result before the next getter overwrites it.
  auto name = [&](char* got) {
    if (got != nullptr) s += " [" + std::string(got) + "]";
  };
  // The numeric getters have no null to say "not in this kind", so the kind letter decides. "join
  // 17 Vega" becomes "J 17 [Vega]".
  if (orders_get_kind(&o) == 'J') s += " " + std::to_string(orders_get_player_id(&o));
  name(orders_get_empire_name(buf, &o));
  name(orders_get_origin(buf, &o));
  name(orders_get_destination(buf, &o));
  if (orders_get_kind(&o) == 'S') s += " " + std::to_string(orders_get_ships(&o));
  name(orders_get_centre(buf, &o));
  name(orders_get_recipient(buf, &o));
  if (auto text = orders_get_text(&o)) s += " <" + std::string(text.get()) + ">";
  return s;
}

std::vector<std::string> describe_all(const OrdersText& t) {
  std::vector<std::string> all;
  for (const order& o : t.orders) all.push_back(describe(o));
  return all;
}

OrdersText parse_ok(const std::string& input) {
  // Unexpected errors are reported without ending the test, and the orders that did parse are
  // still returned. Callers therefore assert the number of orders before they index into them.
  OrdersText t = orders_text_parse(input);
  for (const auto& e : t.errors) ADD_FAILURE() << "line " << e.line << ": " << e.problem;
  return t;
}

TEST(OrdersTextTest, EveryVerbParsesIntoItsFields) {
  EXPECT_EQ(describe_all(parse_ok(kEveryVerbText)),
            (std::vector<std::string>{
                "J 17 [Vega]",
                "S [Vega] [Aeli] [Brrai] 10",
                "P [Vega]",
                "F [Vega]",
                "M [Vega] [Aeli]",
                "W [Vega] [*] <Hello, all>",
                "R [Vega]",
                "J -2147483648 [New Terra]",
                "S [a b] [a\"b] [#1] 2147483647",
                "W [Vega] [back\\slash] <tab\tnl\ncr\r\x01\x7F\x1F \\u00e9 \xC3\xA9>",
            }));
}

TEST(OrdersTextTest, FormattedOrdersReadBackAsTheSameText) {
  OrdersText t = parse_ok(kEveryVerbText);
  std::string text;
  for (const order& o : t.orders) text += orders_text_format(o) + "\n";
  // This holds only because the sample is already in the form the formatter writes. Comparing the
  // fields as well, below, catches a change of meaning that the text alone would not show.
  EXPECT_EQ(text, kEveryVerbText);
  EXPECT_EQ(describe_all(parse_ok(text)), describe_all(t));
}

TEST(OrdersTextTest, EveryByteButZeroSurvivesQuoting) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  OrdersText t = parse_ok("write A B " + orders_text_quoted(all) + "\n");
  ASSERT_EQ(t.orders.size(), 1u);
  EXPECT_EQ(orders_get_text(&t.orders[0]).get(), all);
  // A name holds at most 15 bytes, so the 255 values are cut into 17 slices of 15, and each byte
  // value also passes through a name.
  for (std::size_t at = 0; at < all.size(); at += 15) {
    std::string name = all.substr(at, 15);
    OrdersText n = parse_ok("map " + orders_text_word(name) + " " + orders_text_word(name));
    ASSERT_EQ(n.orders.size(), 1u) << at;
    char buf[16];
    EXPECT_EQ(std::string(orders_get_centre(buf, &n.orders[0])), name) << at;
  }
  EXPECT_EQ(orders_text_word("Vega"), "Vega");
  EXPECT_EQ(orders_text_word("*"), "*");
  // An empty word has to be quoted, or there would be nothing on the line to read back.
  EXPECT_EQ(orders_text_word(""), "\"\"");
  EXPECT_EQ(orders_text_word("a b"), "\"a b\"");
  EXPECT_EQ(orders_text_word("x#"), "\"x#\"");
}

TEST(OrdersTextTest, CommentsBlankLinesAndLineEnds) {
  // Verbs match in upper or mixed case, and tabs separate words as spaces do. A # starts a comment
  // even right after a closing quote, but inside quotes it is plain text. The line of blanks
  // ending in \r\n counts as blank.
  OrdersText t = parse_ok(
      "# orders of turn 3\n"
      "\n"
      "   \t \r\n"
      "  JOIN\t 1   Vega  # a comment\r\n"
      "Planets \"Ve#ga\"#no space needed\n"
      "write Vega * \"# not a comment\"\n"
      "resign Vega");  // the last line needs no line end
  EXPECT_EQ(describe_all(t),
            (std::vector<std::string>{"J 1 [Vega]", "P [Ve#ga]", "W [Vega] [*] <# not a comment>",
                                      "R [Vega]"}));
}

TEST(OrdersTextTest, LimitsOfNamesTextsAndNumbers) {
  // 15 bytes is the longest name, and 65535 the longest text, the largest length that 16 bits can
  // hold. One byte more of either is refused in the next test. The signs in +5 and -0 are
  // accepted.
  const std::string fifteen(15, 'n'), text(65535, 't');
  OrdersText t = parse_ok("join +5 " + fifteen + "\nwrite A B \"" + text + "\"\nsend A B C -0\n");
  ASSERT_EQ(t.orders.size(), 3u);
  EXPECT_EQ(orders_get_player_id(&t.orders[0]), 5);
  char buf[16];
  EXPECT_EQ(std::string(orders_get_empire_name(buf, &t.orders[0])), fifteen);
  EXPECT_EQ(std::string(orders_get_text(&t.orders[1]).get()), text);
  EXPECT_EQ(orders_get_ships(&t.orders[2]), 0);
}

TEST(OrdersTextTest, BadLinesAreRefusedWithTheirNumberAndProblem) {
  struct Case {
    std::string line;
    std::string problem;  // a part of the message
  };
  // Lengths are counted after escapes are resolved: the centre written with \x01 is that one byte
  // plus the 15 letters B to P, so 16, although the message shows it in its escaped form.
  const std::vector<Case> cases = {
      {"jion 1 Vega", "unknown verb \"jion\""},
      {"send Vega Aeli Brrai", "send takes 4 words after it"},
      {"planets", "planets takes 1 word after it"},
      {"write Vega * Hello all", "write takes 3 words after it"},
      {"map Vega Aeli Brrai", "map takes 2 words"},
      {"join 1 ABCDEFGHIJKLMNOP", "empire name \"ABCDEFGHIJKLMNOP\" is 16 bytes long"},
      {"send Vega ABCDEFGHIJKLMNOPQ Aeli 1", "origin \"ABCDEFGHIJKLMNOPQ\" is 17 bytes"},
      {"map Vega \"\\x01BCDEFGHIJKLMNOP\"", "centre \"\\x01BCDEFGHIJKLMNOP\" is 16 bytes"},
      {"join 2147483648 Vega", "player id \"2147483648\" is not a 32-bit integer"},
      {"join -2147483649 Vega", "is not a 32-bit integer"},
      {"send Vega Aeli Brrai 10x", "ships \"10x\" is not a 32-bit integer"},
      {"send Vega Aeli Brrai +-1", "is not a 32-bit integer"},
      {"send Vega Aeli Brrai \"\"", "ships \"\" is not a 32-bit integer"},
      {"send Vega Aeli Brrai 0x10", "is not a 32-bit integer"},
      {"write Vega * \"" + std::string(65536, 't') + "\"", "text is 65536 bytes long"},
      {"write Vega * \"Hello", "no closing double quote"},
      {"write Vega * \"Hello\\", "no closing double quote"},
      {"write Vega * \"a\\qb\"", "unknown escape \\q"},
      {"write Vega * \"a\\x4\"", "\\x needs two hexadecimal digits"},
      {"write Vega * \"a\\x00b\"", "cannot hold a zero byte"},
      {"write Vega * \"a" + std::string(1, '\0') + "b\"", "a zero byte in the line"},
      {"planets Ve\"ga\"", "a double quote inside a word"},
      {"planets \"Ve\"ga", "a word goes on right after its closing double quote"},
      // Names that are nobody's: empty in any order, and for a join also a
      // leading space or the broadcast recipient.
      {"join 1 \"\"", "the empire name is empty"},
      {"join 1 \" Vega\"", "empire name \" Vega\" begins with a space"},
      {"join 1 *", "empire name \"*\" is the recipient meaning every empire"},
      {"send \"\" Aeli Brrai 1", "the empire name is empty"},
      {"planets \"\"", "the empire name is empty"},
      {"fleets \"\"", "the empire name is empty"},
      {"map \"\" Aeli", "the empire name is empty"},
      {"write \"\" * hi", "the empire name is empty"},
      {"resign \"\"", "the empire name is empty"},
  };
  std::string input = "planets Vega\n";
  for (const Case& c : cases) input += c.line + "\n# fine\n";
  OrdersText t = orders_text_parse(input);
  // Exactly one error for each bad line, and none for the good lines between. This must hold
  // before the loop indexes both lists together.
  ASSERT_EQ(t.errors.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(t.errors[i].line, static_cast<int>(2 + 2 * i)) << cases[i].line;
    EXPECT_NE(t.errors[i].problem.find(cases[i].problem), std::string::npos)
        << "line " << cases[i].line.substr(0, 40) << " gave: " << t.errors[i].problem;
  }
}

TEST(OrdersTextTest, JoinNamesCloseToTheRefusedOnesAreOrdinary) {
  // A join refuses a leading space and the exact name "*", so a trailing space, "**" and "a *"
  // pass. The last two lines show that the restriction is the join's own: planets takes "*" as its
  // empire, and a recipient may begin with a space.
  EXPECT_EQ(describe_all(parse_ok("join 1 \"Vega \"\njoin 2 \"**\"\njoin 3 \"a *\"\n"
                                  "planets *\nwrite Vega \" x\" hi\n")),
            (std::vector<std::string>{"J 1 [Vega ]", "J 2 [**]", "J 3 [a *]", "P [*]",
                                      "W [Vega] [ x] <hi>"}));
}

TEST(OrdersTextTest, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(describe_all(parse_ok(bom + "planets Vega\r\nfleets Vega\n")),
            (std::vector<std::string>{"P [Vega]", "F [Vega]"}));
  EXPECT_EQ(describe_all(parse_ok(bom + "# only a comment\n")), std::vector<std::string>{});
  EXPECT_EQ(describe_all(parse_ok(bom)), std::vector<std::string>{});
  // Only the first line's: anywhere else it is part of a word.
  OrdersText t = orders_text_parse("planets Vega\n" + bom + "fleets Vega\n");
  // The first line still parses; on the second the mark becomes part of the verb, which is then
  // unknown. The message repeats the three bytes unescaped.
  ASSERT_EQ(t.errors.size(), 1u);
  EXPECT_EQ(t.errors[0].line, 2);
  EXPECT_NE(t.errors[0].problem.find("unknown verb \"" + bom + "fleets\""), std::string::npos)
      << t.errors[0].problem;
}

// Control characters are escaped even where they are well-formed UTF-8
// (U+0080 to U+009F), and read back as the same bytes.
TEST(OrdersTextTest, ControlCharactersOfUtf8AreEscapedAndReadBack) {
  struct Case {
    std::string bytes, word;
  };
  // Some literals are split in two because a \x escape in C++ takes in every hexadecimal digit
  // that follows: "\x9B2J" would read the 2 as part of the number.
  const std::vector<Case> cases = {
      {"\xC2\x80", "\"\\xC2\\x80\""},            // the first
      {"\xC2\x9B" "2J", "\"\\xC2\\x9B2J\""},     // a control sequence
      {"a\xC2\x85" "b", "\"a\\xC2\\x85b\""},     // a line end
      {"\xC2\x9F", "\"\\xC2\\x9F\""},            // the last
      {"\xC2\xA0x", "\xC2\xA0x"},                  // U+00A0, printable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(orders_text_word(c.bytes), c.word);
    EXPECT_TRUE(orders_text_is_utf8(c.bytes));
    // A leading quote in the expected word marks the cases that need escapes. All of the byte
    // strings are valid UTF-8, so being valid is not enough to count as printable; only U+00A0
    // passes both checks.
    EXPECT_EQ(orders_text_is_printable(c.bytes), c.word.front() != '"');
    OrdersText t = parse_ok("planets " + c.word + "\n");
    ASSERT_EQ(t.orders.size(), 1u);
    char buf[16];
    EXPECT_EQ(std::string(orders_get_empire_name(buf, &t.orders[0])), c.bytes);
  }
}

TEST(OrdersTextTest, WrittenTextIsUtf8WithEveryOtherByteEscaped) {
  struct Case {
    std::string bytes, word;
  };
  // The refused forms sit right at the limits of UTF-8: E0 9F BF would be U+07FF, which fits in
  // two bytes, ED A0 80 would be U+D800, and F4 90 80 80 would be U+110000, one past the last. In
  // the mixed case only the stray third byte is escaped, and both whole letters stay as they are.
  const std::vector<Case> cases = {
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},                  // two bytes
      {"\xE2\x82\xAC" "5", "\xE2\x82\xAC" "5"},          // three bytes
      {"\xF0\x9F\x9A\x80", "\xF0\x9F\x9A\x80"},          // four bytes
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},          // U+10FFFF, the last
      {"\xFFVega", "\"\\xFFVega\""},                    // no first byte
      {"a\x80", "\"a\\x80\""},                          // a lone continuation byte
      {"\xC3", "\"\\xC3\""},                            // cut short at the end
      {"\xE2\x82x", "\"\\xE2\\x82x\""},                  // cut short inside
      {"\xC0\x80", "\"\\xC0\\x80\""},                    // overlong
      {"\xE0\x9F\xBF", "\"\\xE0\\x9F\\xBF\""},            // overlong
      {"\xED\xA0\x80", "\"\\xED\\xA0\\x80\""},            // a surrogate
      {"\xF4\x90\x80\x80", "\"\\xF4\\x90\\x80\\x80\""},    // above U+10FFFF
      {"\xC3\xA9\xA9 \xC3\xA9", "\"\xC3\xA9\\xA9 \xC3\xA9\""},  // mixed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(orders_text_word(c.bytes), c.word);
    // The opening quote can stand for "not UTF-8" here because no valid case contains a space or
    // another character that needs quoting.
    EXPECT_EQ(orders_text_is_utf8(c.bytes), c.word.front() != '"');
    OrdersText t = parse_ok("planets " + c.word + "\n");
    ASSERT_EQ(t.orders.size(), 1u);
    char buf[16];
    // Escaped or not, the word must give back the very bytes it was made from, including those
    // that are not valid UTF-8.
    EXPECT_EQ(std::string(orders_get_empire_name(buf, &t.orders[0])), c.bytes);
  }
}

}  // namespace
