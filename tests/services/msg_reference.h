// The straightforward formatting of the messages, the reference the fast one
// is compared with: the text by vsnprintf of the row's format into 128 bytes,
// the console line by printf of the row's form, the log line by printf of
// "prefix time  text" with each control byte of the text written as \xHH.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "services/msg_rows.h"

struct ReferenceLines {
  std::string console;
  std::string log;  // the log line with its line end, or empty
};

inline std::string reference_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  std::string out(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, again);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  va_end(again);
  va_end(args);
  return out;
}

// vsnprintf of the format into `out`.
inline void reference_text(char* out, std::size_t cap, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(out, cap, format, args);
  va_end(args);
}

inline std::string reference_escape(const std::string& text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The prefix character of a level with the default prefix table.
inline char reference_prefix(uint16_t level) {
  static const char kPrefixes[] = "!...?...*...+..-";
  int bit = 0;
  for (int i = 15; i > 0; --i) {
    if ((level >> i) & 1u) {
      bit = i;
      break;
    }
  }
  return kPrefixes[bit];
}

// The lines of `row` said with the arguments; `time` is the log's clock text.
template <class... Args>
ReferenceLines reference_lines(const MessageRowView& row, const std::string& time,
                               Args... args) {
  ReferenceLines lines;
  if (row.block) {
    lines.console = reference_printf(row.format, args...);
    return lines;
  }
  char text[128];
  reference_text(text, sizeof text, row.format, args...);
  if (row.shown) lines.console = reference_printf(row.console, text);
  if (row.logged) {
    lines.log = std::string(1, reference_prefix(row.level)) + " " + time + "  " +
                reference_escape(text) + "\n";
  }
  return lines;
}
