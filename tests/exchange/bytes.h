// Test support for the exchange files: building their bytes by hand.
#pragma once

#include <cstdint>
#include <string>

namespace exbytes {

// Longer texts are cut and shorter ones padded with zeros; a text of 16 or more fills the field
// and leaves no zero byte.
inline std::string name(const std::string& text) {
  std::string field = text.substr(0, 16);
  field.resize(16, '\0');
  return field;
}

// Low byte first: 258 gives 02 01.
inline std::string u16(uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

inline std::string i32(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
          static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
}

// The length is given because a plain literal would lose its final zero byte.
inline std::string orders_magic() {
  return std::string("CRV100O\0", 8);
}
inline std::string report_magic() {
  return std::string("CRV100R\0", 8);
}

}  // namespace exbytes
