// The rows of the message table seen from outside, so that the test tree can
// compare every row's console and log lines with those printf makes of its
// texts, and the formatting of the texts with printf's over any format.
//
// Internal to src/services.
#pragma once

#include <cstddef>
#include <cstdint>

struct MessageRowView {
  const char* format;   // the message text
  const char* console;  // its console form (one %s), or null
  uint16_t level;
  bool block;   // lines printed whole by printf, console only
  bool shown;   // on the console
  bool logged;  // to the log
};

std::size_t msg_row_count();
MessageRowView msg_row(std::size_t index);
// Says the message of row `index` with the arguments that follow, as the
// row's msg_ function does; its result.
int msg_say(std::size_t index, ...);
// Formats `format` with the arguments that follow into `out` the way the
// messages do (cut to cap - 1 bytes, cap > 0); the length written.
std::size_t msg_format(char* out, std::size_t cap, const char* format, ...);
