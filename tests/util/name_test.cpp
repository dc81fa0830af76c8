// Tests of name fields: key order, the two comparisons and safe ending.
#include "util/name.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct OrderCase {
  const char* a;
  const char* b;
  int sign;  // expected sign of name_compare(a, b)
};

TEST(NameTest, KeyOrderFoldsOnlyAsciiLettersAndComparesUnsigned) {
  const OrderCase cases[] = {
      {"Alpha", "alpha", 0},  {"B_x", "Ba", -1},    {"Ab", "Abc", -1}, {"abc", "ABD", -1},
      {"\xe9t", "zz", 1},     {"[", "a", -1},       {"Z", "[", 1},     {"", "a", -1},
      {"\xc9", "\xe9", -1},  // bytes outside A-Z are never folded
  };
  for (const auto& c : cases) {
    char a[16] = {}, b[16] = {};
    std::strcpy(a, c.a);
    std::strcpy(b, c.b);
    int got = name_compare(a, b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(NameTest, SetCutsToFifteenAndKeepsTrailingBytes) {
  char field[16];
  std::memset(field, 'x', sizeof field);
  name_set(field, "Vega");
  EXPECT_STREQ(field, "Vega");
  EXPECT_EQ(field[5], 'x');  // bytes after the zero are left as they stood
  name_set(field, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(std::string(field), "ABCDEFGHIJKLMNO");
}

TEST(NameTest, UnterminatedFieldIsEndedAndComparedWithinSixteenBytes) {
  char a[16], b[16];
  std::memset(a, 'q', 16);
  std::memset(b, 'Q', 16);
  EXPECT_EQ(name_compare(a, b), 0);
  EXPECT_FALSE(name_equal(a, b));
  EXPECT_EQ(name_length(a), 16u);
  char out[16];
  name_get(out, a);
  EXPECT_EQ(std::string(out), std::string(15, 'q'));
}

TEST(NameTest, AsciiIequal) {
  EXPECT_TRUE(ascii_iequal("CrEaTe", "create"));
  EXPECT_FALSE(ascii_iequal("creat", "create"));
  EXPECT_FALSE(ascii_iequal("cr\xc9", "cr\xe9"));
}

}  // namespace
