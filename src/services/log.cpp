// The log file: header, line shape, level mask and prefix characters.
#include "services/log.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "util/file.h"
#include "util/version.h"

namespace {

constexpr char kDefaultPrefixes[] = "!...?...*...+..-";
constexpr std::size_t kPrefixCount = 16;

// What the log holds back: progress and summary lines wait in memory until
// a line that goes out at once, a new second, kHeldBytesMax of them,
// log_flush or log_close hands them to the file in one piece (see log_write).
constexpr std::size_t kHeldBytesMax = 64 * 1024;

struct Log {
  File file;
  std::string held;  // whole lines not handed to the file yet
  ~Log() {
    try {
      push();
    } catch (const std::bad_alloc&) {  // the lines are lost, as on a failed write
    }
  }
  // Hands the held lines to the file; false if that failed (they are gone).
  bool push() {
    if (held.empty()) return true;
    bool ok = file.write(held.data(), held.size());
    held.clear();
    return ok;
  }
  // Holds one line, or writes it at once when memory for it runs out.
  bool hold(const char* line, std::size_t n) {
    try {
      held.append(line, n);
      return true;
    } catch (const std::bad_alloc&) {
      return push() && file.write(line, n);
    }
  }
};

Log g_log;
std::time_t g_pushed_at = 0;  // the clock second of the latest push
uint16_t g_mask = 0xFFFF;
char g_prefixes[kPrefixCount + 1] = "!...?...*...+..-";

// The local time of `now` formatted with `format`; an empty text if the clock
// or the conversion fails.
void local_time_text(char* out, std::size_t cap, const char* format, std::time_t now) {
  out[0] = '\0';
  std::tm parts;
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &parts) == nullptr) return;
  if (std::strftime(out, cap, format, &parts) == 0) out[0] = '\0';
}

// The number of the highest set bit, 0 for a level without bits.
int highest_bit(uint16_t level) {
  return level == 0 ? 0 : std::bit_width(level) - 1;
}

// Appends the text to `out` with each control byte (0x00 to 0x1F and 0x7F)
// written as \xHH, so that a name or text holding a line feed or a carriage
// return cannot begin a line of the log of its own.  Other bytes stay as
// they are.  Returns the end of what it wrote: at most four bytes a byte.
char* escape_controls(char* out, const char* text, std::size_t n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kTops = 0x8080808080808080ULL;
  std::size_t i = 0;
  // Eight bytes at a time while none of them is a control byte: a byte below
  // 0x20 borrows when 0x20 is taken from it, and 0x7F is the byte that
  // becomes zero when xored with 0x7F (a byte with its top bit set never
  // counts: its top bit masks both tests out).
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, text + i, 8);
    uint64_t below = (w - 0x20 * kOnes) & ~w;
    uint64_t x = w ^ (0x7F * kOnes);
    uint64_t del = (x - kOnes) & ~x;
    if (((below | del) & kTops) != 0) break;
    std::memcpy(out, &w, 8);
    out += 8;
  }
  for (; i < n; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7F) {
      *out++ = static_cast<char>(c);
    } else {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 0xF];
    }
  }
  return out;
}

// The head of every line of one clock second, "P HH:MM:SS  " (or "P   "
// when the clock has no text), made once a second; its first byte, the
// prefix, is put in per line.
struct Head {
  std::time_t at = -1;  // the second it shows
  char bytes[16] = {};
  std::size_t length = 0;
};
Head g_head;

// The head for the clock second `now`.
const Head& head_at(std::time_t now) {
  if (now != g_head.at || now == static_cast<std::time_t>(-1)) {
    char time[16];
    local_time_text(time, sizeof time, "%H:%M:%S", now);
    std::size_t n = std::strlen(time);
    if (n > sizeof g_head.bytes - 4) n = 0;
    g_head.bytes[1] = ' ';
    std::memcpy(g_head.bytes + 2, time, n);
    g_head.bytes[2 + n] = ' ';
    g_head.bytes[3 + n] = ' ';
    g_head.length = 4 + n;
    g_head.at = now;
  }
  return g_head;
}

// Holds the line "prefix time  text" for the log.
bool write_line(char prefix, const Head& head, const char* text, std::size_t length,
                bool plain) {
  std::size_t most = sizeof head.bytes + (plain ? length : 4 * length) + 1;
  char small[1024];
  std::unique_ptr<char[]> big;
  char* line = small;
  if (most > sizeof small) {
    big.reset(new (std::nothrow) char[most]);
    if (big == nullptr) return false;
    line = big.get();
  }
  std::memcpy(line, head.bytes, sizeof head.bytes);  // the whole head, only its length counts
  line[0] = prefix;
  char* p = line + head.length;
  if (plain) {
    std::memcpy(p, text, length);
    p += length;
  } else {
    p = escape_controls(p, text, length);
  }
  *p++ = '\n';
  return g_log.hold(line, static_cast<std::size_t>(p - line));
}

}  // namespace

int log_open(const char* file, const char* title) {
  log_close();
  if (!g_log.file.open(file, FileMode::kAppend)) return 1;
  char date[32];
  local_time_text(date, sizeof date, "%d-%b-%y", std::time(nullptr));
  // The header is pushed out at once: the log shows the run has begun.
  g_log.file.print("\n----------  ");
  g_log.file.print("%s, %s\n", title, date);
  g_log.file.flush();
  g_pushed_at = std::time(nullptr);
  g_mask = 0xFFFF;
  std::memcpy(g_prefixes, kDefaultPrefixes, sizeof g_prefixes);
  return 0;
}

int log_start(const char* file, uint16_t mask) {
  char title[64];
  std::snprintf(title, sizeof title, "Tessaline %s", kVersion);
  if (log_open(file, title) != 0) return 3;
  log_set_mask(mask);
  return 0;
}

void log_set_mask(uint16_t mask) {
  g_mask = mask;
}

int log_set_prefixes(const char* table) {
  if (table == nullptr || std::strlen(table) != kPrefixCount) return 2;
  std::memcpy(g_prefixes, table, sizeof g_prefixes);
  return 0;
}

int log_write(uint16_t level, const char* text) {
  if (!g_log.file.is_open()) return 1;
  return log_write_text(level, text, std::strlen(text), false);
}

int log_write_text(uint16_t level, const char* text, std::size_t length, bool plain) {
  if (!g_log.file.is_open()) return 1;
  int bit = highest_bit(level);
  if (((g_mask >> bit) & 1u) == 0) return 0;
  // The clock is read once a line, its text made once a second.
  std::time_t now = std::time(nullptr);
  bool ok = write_line(g_prefixes[bit], head_at(now), text, length, plain);
  // Errors, warnings, headings and the levels between go out at once, with every line
  // held before them; other lines go out with them, when the clock's second
  // turns, when the held lines reach kHeldBytesMax, and at log_flush and
  // log_close.  So the log an operator reads lags by at most a second of
  // progress lines while a run works and is complete when it ends.
  if (bit <= 8 || now != g_pushed_at || g_log.held.size() >= kHeldBytesMax) {
    ok = log_flush() == 0 && ok;
  }
  return ok ? 0 : 1;
}

int log_flush() {
  if (!g_log.file.is_open()) return 1;
  bool ok = g_log.push();
  ok = g_log.file.flush() && ok;
  g_pushed_at = std::time(nullptr);
  return ok ? 0 : 1;
}

int log_close() {
  bool ok = false;
  // The file is closed even when its last lines find no memory to go to it.
  try {
    ok = g_log.push();
  } catch (const std::bad_alloc&) {
    g_log.held.clear();
  }
  return g_log.file.close() && ok ? 0 : 1;
}

void log_stop() {
  log_close();
}
