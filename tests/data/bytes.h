// Test support: the little-endian pieces of hand-made record and index files.
#pragma once

#include <cstdint>
#include <string>

inline std::string le16(int v) {
  uint16_t u = static_cast<uint16_t>(v);
  return std::string{static_cast<char>(u & 0xff), static_cast<char>(u >> 8)};
}

inline std::string le32(int64_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((u >> (8 * i)) & 0xff);
  return s;
}

// A 16-byte name field: the text, then zero bytes.
inline std::string field(const std::string& text) {
  std::string s = text.substr(0, 16);
  s.resize(16, '\0');
  return s;
}

inline std::string magic(const char* seven) {
  return std::string(seven, 8);
}
