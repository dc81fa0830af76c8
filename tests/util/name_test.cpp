// Tests of name fields: key order, the two comparisons and safe ending.
#include "util/name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "util/name_order.h"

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

// Callers compare plain strings too (a game name from the command line with
// one from a list): nothing past a string's zero byte may be read, which the
// sanitizer build checks on these literals of every length up to a field's.
TEST(NameTest, ComparesStringsShorterThanAField) {
  const OrderCase cases[] = {
      {"", "", 0}, {"a", "A", 0}, {"vega", "VEGA", 0}, {"a", "b", -1}, {"ab", "a", 1},
      {"ABCDEFGHIJKLMNO", "abcdefghijklmno", 0}, {"ABCDEFGHIJKLMN", "abcdefghijklmno", -1},
  };
  for (const auto& c : cases) {
    int got = name_compare(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(name_equal_nocase(c.a, c.b), c.sign == 0) << c.a << " vs " << c.b;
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

// The plain copy name_set is compared with: byte by byte up to the zero
// byte or the fifteenth byte, then the zero.
void plain_name_set(char* field, const char* text) {
  std::size_t n = 0;
  while (n < 15 && text[n] != '\0') {
    field[n] = text[n];
    ++n;
  }
  field[n] = '\0';
}

// Texts of every length up to 20 bytes of any non-zero value, each in a heap
// block of exactly its size (so that a read past the zero byte is caught
// under the address checker), into fields holding random bytes; and texts
// that lie inside the field itself.
TEST(NameTest, SetCopiesAsThePlainLoopDoes) {
  std::mt19937 random(16);
  for (int round = 0; round < 2000; ++round) {
    std::size_t length = random() % 21;
    std::unique_ptr<char[]> text(new char[length + 1]);
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(1 + random() % 255);
    text[length] = '\0';
    char field[16], expected[16];
    for (char& c : field) c = static_cast<char>(random());
    std::memcpy(expected, field, sizeof field);
    name_set(field, text.get());
    plain_name_set(expected, text.get());
    ASSERT_EQ(std::memcmp(field, expected, sizeof field), 0) << "length " << length;

    char inside[32], inside_expected[32];
    for (char& c : inside) c = static_cast<char>(random());
    inside[16 + random() % 16] = '\0';
    std::memcpy(inside_expected, inside, sizeof inside);
    std::size_t from = random() % 16;
    name_set(inside, inside + from);
    plain_name_set(inside_expected, inside_expected + from);
    ASSERT_EQ(std::memcmp(inside, inside_expected, sizeof inside), 0) << "from " << from;
  }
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

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// The word-wise key order of whole fields (name_order) against the byte loop
// (name_compare), over fields drawn to hit every way two names can differ:
// bytes around 'A'-'Z' and 'a'-'z' ('@' '[' '_' '`' '{'), bytes from 0x80 on
// (which fold to nothing and must compare unsigned), 0x01 and 0x7F next to
// the zero, fields without a zero byte, zero bytes anywhere, and bytes after
// the zero that must carry no meaning.  Pairs share a prefix of random length
// so that the difference falls in either word and at the word boundary.
TEST(NameOrderTest, OrdersExactlyAsTheByteLoop) {
  const unsigned char alphabet[] = {0x00, 0x01, '@', 'A', 'B', 'Y', 'Z', '[', '_', '`', 'a',
                                    'b', 'y', 'z', '{', 0x7F, 0x80, 0x81, 0xC1, 0xDA, 0xE1, 0xFF};
  std::mt19937 draw(16);
  auto byte = [&]() -> char {
    return static_cast<char>(draw() % 3 == 0 ? draw() % 256 : alphabet[draw() % sizeof alphabet]);
  };
  auto field = [&](char* f) {
    for (std::size_t i = 0; i < NAME_SIZE; ++i) f[i] = byte();
    switch (draw() % 4) {
      case 0:  // no zero byte
        for (std::size_t i = 0; i < NAME_SIZE; ++i) {
          if (f[i] == '\0') f[i] = 'q';
        }
        break;
      case 1:
        f[draw() % NAME_SIZE] = '\0';
        break;
      default:
        break;
    }
  };
  for (int i = 0; i < 200000; ++i) {
    char a[NAME_SIZE];
    char b[NAME_SIZE];
    field(a);
    field(b);
    std::size_t shared = draw() % (NAME_SIZE + 1);
    std::memcpy(b, a, shared);
    if (shared < NAME_SIZE && draw() % 2 == 0) {
      // The same letter in the other case, or the same name past its zero.
      char c = a[shared];
      if (c >= 'a' && c <= 'z') b[shared] = static_cast<char>(c - 'a' + 'A');
      if (c >= 'A' && c <= 'Z') b[shared] = static_cast<char>(c - 'A' + 'a');
      if (c == '\0') b[shared] = '\0';
    }
    int want = sign(name_compare(a, b));
    ASSERT_EQ(sign(name_order_compare(name_order(a), name_order(b))), want) << "pair " << i;
    ASSERT_EQ(name_order(a) == name_order(b), want == 0) << "pair " << i;
  }
}

// Every single byte value against every other at each place of a field,
// after a shared prefix, before a zero or at the field's end.
TEST(NameOrderTest, EveryBytePairAtTheWordEdges) {
  for (std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{15}}) {
    for (int x = 0; x < 256; ++x) {
      for (int y = 0; y < 256; ++y) {
        char a[NAME_SIZE];
        char b[NAME_SIZE];
        std::memset(a, 'm', NAME_SIZE);
        std::memset(b, 'M', NAME_SIZE);
        a[at] = static_cast<char>(x);
        b[at] = static_cast<char>(y);
        int want = sign(name_compare(a, b));
        ASSERT_EQ(sign(name_order_compare(name_order(a), name_order(b))), want) << at << " " << x << " " << y;
        ASSERT_EQ(name_order(a) == name_order(b), want == 0) << at << " " << x << " " << y;
      }
    }
  }
}

}  // namespace
