// Fixed-width little-endian encoders and decoders for the binary files, and
// 32-bit arithmetic that wraps as two's complement instead of overflowing.
//
// Every integer in the game's binary files is little-endian, least significant
// byte first; 32-bit values are two's complement.  All file modules encode and
// decode through these helpers so that the byte order lives in one place.
#pragma once

#include <cstdint>

inline void encode_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void encode_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Signed values are stored as their two's-complement bit patterns.
inline void encode_i16(uint8_t* p, int16_t v) { encode_u16(p, static_cast<uint16_t>(v)); }
inline void encode_i32(uint8_t* p, int32_t v) { encode_u32(p, static_cast<uint32_t>(v)); }

inline uint16_t decode_u16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t decode_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Conversion of an out-of-range unsigned value to a signed type is modular in C++20.
inline int16_t decode_i16(const uint8_t* p) { return static_cast<int16_t>(decode_u16(p)); }
inline int32_t decode_i32(const uint8_t* p) { return static_cast<int32_t>(decode_u32(p)); }

// 32-bit arithmetic with two's-complement wrap-around, matching the file format.
inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_neg(int32_t a) { return wrap_sub(0, a); }
