// Names and texts shown to people: UTF-8 checked, other bytes escaped.
#include "util/text_quote.h"

// The length of the well-formed UTF-8 sequence at the start of `s` (1 to 4),
// or 0 when it does not start one: no overlong forms, no surrogates, nothing
// above U+10FFFF.
std::size_t utf8_char_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return len;
}

// Whether the UTF-8 character at the start of `s` (of `len` bytes) is one of
// the control characters U+0080 to U+009F, which a terminal may act on as it
// does on ESC (U+009B begins a control sequence, U+0085 ends a line).
static bool is_c1_control(std::string_view s, std::size_t len) {
  return len == 2 && static_cast<unsigned char>(s[0]) == 0xC2 &&
         static_cast<unsigned char>(s[1]) < 0xA0;
}

bool text_is_printable(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto c = static_cast<unsigned char>(bytes.front());
    if (c < 0x20 || c == 0x7F) return false;
    std::size_t len = utf8_char_length(bytes);
    if (len == 0 || is_c1_control(bytes, len)) return false;
    bytes.remove_prefix(len);
  }
  return true;
}

bool text_is_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t len = utf8_char_length(bytes);
    if (len == 0) return false;
    bytes.remove_prefix(len);
  }
  return true;
}

std::string text_quoted(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s = "\"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      // A UTF-8 character stays as it is; a byte outside one, and a control
      // character, is escaped.
      std::size_t len = utf8_char_length(bytes.substr(i));
      if (len > 0 && !is_c1_control(bytes.substr(i), len)) {
        s.append(bytes.substr(i, len));
        i += len - 1;
        continue;
      }
    }
    switch (c) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\r':
        s += "\\r";
        break;
      case '\t':
        s += "\\t";
        break;
      default:
        if (u < 0x20 || u >= 0x7F) {
          s += "\\x";
          s += kHex[u >> 4];
          s += kHex[u & 0xF];
        } else {
          s += c;
        }
    }
  }
  return s + "\"";
}
