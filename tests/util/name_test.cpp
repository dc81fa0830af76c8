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

namespace {

// A field keeps its bytes when it holds a zero byte anywhere, and gets one in
// its last byte when it holds none, whatever the other bytes are (bytes just
// above zero and with the top bit set sit next to the zero, or fill the field).
TEST(NameTerminateTest, EndsOnlyAFieldWithoutAZeroByte) {
  const unsigned char fills[] = {0x01, 0x7F, 0x80, 0x81, 0xFF, 'a'};
  for (unsigned char fill : fills) {
    for (int zero = -1; zero < static_cast<int>(NAME_SIZE); ++zero) {
      char field[NAME_SIZE];
      std::memset(field, fill, NAME_SIZE);
      if (zero >= 0) field[zero] = '\0';
      char expected[NAME_SIZE];
      std::memcpy(expected, field, NAME_SIZE);
      if (zero < 0) expected[NAME_CHARS] = '\0';
      name_terminate(field);
      EXPECT_EQ(std::memcmp(field, expected, NAME_SIZE), 0) << "fill " << int{fill} << " zero at " << zero;
    }
  }
}

}  // namespace
