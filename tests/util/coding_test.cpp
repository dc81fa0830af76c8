// Tests of the little-endian encoders and the wrapping arithmetic.
#include "util/coding.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Encodes edge values into one buffer and decodes them again, checks low-byte-first order, then
// the results of overflowing arithmetic.
TEST(CodingTest, RoundTripsAndByteOrder) {
  uint8_t b[4];
  // As 16 bits -20 is 0xFFEC, so 0xEC comes first.
  encode_i16(b, -20);
  EXPECT_EQ(b[0], 0xEC);
  EXPECT_EQ(b[1], 0xFF);
  EXPECT_EQ(decode_i16(b), -20);
  encode_i32(b, INT32_MIN);
  EXPECT_EQ(b[3], 0x80);
  EXPECT_EQ(decode_i32(b), INT32_MIN);
  encode_u32(b, 0x01020304u);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(decode_u32(b), 0x01020304u);
  encode_u16(b, 65535);
  EXPECT_EQ(decode_u16(b), 65535);
}

TEST(CodingTest, ArithmeticWrapsAsTwosComplement) {
  EXPECT_EQ(wrap_add(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(wrap_sub(INT32_MIN, 1), INT32_MAX);
  // INT32_MIN has no positive counterpart and negates to itself.
  EXPECT_EQ(wrap_neg(INT32_MIN), INT32_MIN);
}

}  // namespace
