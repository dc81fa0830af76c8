// The program's messages: one table of texts, console forms and levels, and
// the one small function per message that picks its row.
#include "services/msg.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <tuple>
#include <type_traits>

#include "services/log.h"
#include "services/msg_rows.h"
#include "util/version.h"

namespace {

enum MessageId {
  kBanner,
  kUsage,
  kCommandError,
  kAlreadyRunning,
  kLogFailed,
  kConfigUnreadable,
  kConfigBadCommand,
  kConfigUnwritable,
  kCreateModule,
  kTurnModule,
  kConfigRead,
  kGamelistRead,
  kGamelistUnreadable,
  kGamelistBadDetail,
  kGamelistBadLine,
  kGamelistUnwritable,
  kGameNotFound,
  kDetailRead,
  kDetailUnreadable,
  kDetailBadCommand,
  kOutOfMemory,
  kBadReturn,
  kCannotOpen,
  kBadHeader,
  kFileOpened,
  kFileExists,
  kCannotCreate,
  kFileCreated,
  kTooManyPlanets,
  kCreatingPlanet,
  kPlanetsCreated,
  kMovingFleet,
  kFleetsMoved,
  kProcessingOrder,
  kOrdersProcessed,
  kProcessingProduction,
  kPlanetsProcessed,
  kCheckingVictory,
  kVictory,
  kNoVictory,
  kFinished,
  kFleetLost,
  kFleetNumberTaken,
  kOrdersUnreadable,
  kOrdersBadHeader,
  kOrdersCutShort,
  kOrdersUnknownKind,
  kOrdersOutOfMemory,
  kMapBounds,
  kPlanetLimit,
  // The turn record.
  kTurnUnfinished,
  kGameHalfMade,
  kReportNotPlaced,
  kRollbackUnfinished,
  kRecordFailed,
  kRecordUnreadable,
  kWhyFailed,
  // The warnings about a table's index.
  kIndexRebuilt,
  // A game the turn refuses to play.
  kTableDamaged,
  kTableDamage,
  kTurnRefused,
  kDeadLock,
  kMessageCount
};

enum class Kind {
  kLogged,   // console form, then the bare text to the log
  kConsole,  // console form only
  kBlock,    // several lines printed whole, console only
  kLogOnly,  // the bare text to the log, nothing on the console
};

struct Row {
  MessageId id;
  const char* format;   // the message text
  const char* console;  // how the text is shown: a format of one %s
  uint16_t level;
  Kind kind;
};

constexpr Row kRows[] = {
    // The version line, the maker's two notice lines and an empty line.
    {kBanner,
     "\nTessaline %s\n"
     "Host of the play-by-mail space strategy game\n"
     "One job per run: create a game or process a turn\n"
     "\n",
     nullptr, 0, Kind::kBlock},
    {kUsage,
     "usage: corvanth <commands> [<switches>]\n"
     "\n"
     "commands =\n"
     "    create      create a new game\n"
     "    turn        process a game turn\n"
     "    ?           request this help\n"
     "\n"
     "switches =\n"
     "    -path <p>   path to configs, semaphores etc.\n"
     "    -game <n>   name of game to create or process\n",
     nullptr, 0, Kind::kBlock},
    {kCommandError, "! Command line error: type 'corvanth ?' for help", "%s\n", 0, Kind::kConsole},
    {kAlreadyRunning, "! Corvanth already running", "%s\n", 0, Kind::kConsole},
    {kLogFailed, "! Cannot open log file %s\n", "%s", 0, Kind::kConsole},
    {kConfigUnreadable, "! Cannot read config file %scorvanth.data\n", "%s", 0, Kind::kConsole},
    {kConfigBadCommand, "! Bad command in line %d of %scorvanth.data", "%s\n", 0, Kind::kConsole},
    {kConfigUnwritable, "! Cannot write config file %scorvanth.data\n", "%s", 0, Kind::kConsole},
    {kCreateModule, "Running game creation module", "* %s\n", LOG_HEADING, Kind::kLogged},
    {kTurnModule, "Running turn processing module", "* %s\n", LOG_HEADING, Kind::kLogged},
    {kConfigRead, "Config file %scorvanth.data read successfully", "- %s\n", LOG_INFO,
     Kind::kLogged},
    {kGamelistRead, "Game list %sgamelist.data read successfully", "- %s\n", LOG_INFO,
     Kind::kLogged},
    {kGamelistUnreadable, "Cannot open game list %sgamelist.data", "! %s\n", LOG_ERROR,
     Kind::kLogged},
    {kGamelistBadDetail, "Bad detail file (line %d in %sgamelist.data)", "! %s\n", LOG_ERROR,
     Kind::kLogged},
    {kGamelistBadLine, "Bad line %d in game list %sgamelist.data", "! %s\n", LOG_ERROR,
     Kind::kLogged},
    {kGamelistUnwritable, "Cannot write game list %sgamelist.data", "? %s\n", LOG_WARNING,
     Kind::kLogged},
    {kGameNotFound, "Game \"%s\" not found", "! %s\n", LOG_ERROR, Kind::kLogged},
    {kDetailRead, "Detail file %sdetail.data read successfully", "- %s\n", LOG_INFO, Kind::kLogged},
    {kDetailUnreadable, "Cannot open detail file %sdetail.data", "! %s\n", LOG_ERROR,
     Kind::kLogged},
    {kDetailBadCommand, "Bad command in detail file %sdetail.data", "! %s\n", LOG_ERROR,
     Kind::kLogged},
    {kOutOfMemory, "Out of memory %s", "! %s\n", LOG_ERROR, Kind::kLogged},
    {kBadReturn, "Bad return code %d from %s", "! %s\n", LOG_ERROR, Kind::kLogged},
    {kCannotOpen, "Cannot open file %s%s", "! %s\n", LOG_ERROR, Kind::kLogged},
    {kBadHeader, "Bad header in file %s%s", "! %s\n", LOG_ERROR, Kind::kLogged},
    {kFileOpened, "File %s%s opened successfully", "- %s\n", LOG_INFO, Kind::kLogged},
    {kFileExists, "File %s%s already exists", "! %s\n", LOG_ERROR, Kind::kLogged},
    {kCannotCreate, "Cannot create file %s%s", "! %s\n", LOG_ERROR, Kind::kLogged},
    {kFileCreated, "File %s%s created successfully", "+ %s\n", LOG_SUMMARY, Kind::kLogged},
    {kTooManyPlanets, "Too many planets: %ld asked for, the map has only %lld locations", "! %s\n",
     LOG_ERROR, Kind::kLogged},
    {kCreatingPlanet, ". Creating planet %ld of %ld ...\r", "%s", 0, Kind::kConsole},
    {kPlanetsCreated, "%ld planets created", "+ %-72s\n", LOG_SUMMARY, Kind::kLogged},
    {kMovingFleet, "Moving fleet %ld", "- %s ...\r", LOG_INFO, Kind::kLogged},
    {kFleetsMoved, "All fleets moved", "+ %-72s\n", LOG_SUMMARY, Kind::kLogged},
    {kProcessingOrder, "Processing %s order", "- %s ...     \r", LOG_INFO, Kind::kLogged},
    {kOrdersProcessed, "All orders processed", "+ %-72s\n", LOG_SUMMARY, Kind::kLogged},
    {kProcessingProduction, ". Processing production for %s ...%15s\r", "%s", 0, Kind::kConsole},
    {kPlanetsProcessed, "All planets processed", "+ %-72s\n", LOG_SUMMARY, Kind::kLogged},
    {kCheckingVictory, "Checking victory", "- %s\r", LOG_INFO, Kind::kLogged},
    {kVictory, "Victory for %s", "+ %-72s\n", LOG_SUMMARY, Kind::kLogged},
    {kNoVictory, "No victory this turn", "+ %-72s\n", LOG_SUMMARY, Kind::kLogged},
    {kFinished, "Finished!", "- %s\n", LOG_INFO, Kind::kLogged},
    {kFleetLost, "Fleet %ld lost: its destination %s does not exist", "? %s\n", LOG_WARNING,
     Kind::kLogged},
    {kFleetNumberTaken, "Send order of %s from %s refused: the next fleet number %ld is still in use", "? %s\n",
     LOG_WARNING, Kind::kLogged},
    {kOrdersUnreadable, "No orders read: cannot read orders file %sorders.data", nullptr,
     LOG_WARNING, Kind::kLogOnly},
    {kOrdersBadHeader, "No orders read: bad header in orders file %sorders.data", nullptr,
     LOG_WARNING, Kind::kLogOnly},
    {kOrdersCutShort,
     "Orders from byte %ld of %sorders.data not read: the file ends inside a record", nullptr,
     LOG_WARNING, Kind::kLogOnly},
    {kOrdersUnknownKind, "Orders from byte %ld of %sorders.data not read: unknown order kind",
     nullptr, LOG_WARNING, Kind::kLogOnly},
    {kOrdersOutOfMemory, "Orders from byte %ld of %sorders.data not read: out of memory", nullptr,
     LOG_WARNING, Kind::kLogOnly},
    {kMapBounds, "Map bounds x %ld to %ld, y %ld to %ld do not fit coordinates of -32768 to 32767",
     "! %s\n", LOG_ERROR, Kind::kLogged},
    {kPlanetLimit, "Too many planets: %ld asked for, a game holds at most %ld", "! %s\n", LOG_ERROR,
     Kind::kLogged},
    // The turn record.
    {kTurnUnfinished, "Turn %ld of game \"%s\" did not finish: run corvanth-admin recover -game %s",
     "! %s\n", LOG_ERROR, Kind::kLogged},
    {kGameHalfMade,
     "Game \"%s\" is half made (its create did not finish): run corvanth-admin recover -game %s",
     "! %s\n", LOG_ERROR, Kind::kLogged},
    {kReportNotPlaced,
     "Report of turn %ld of game \"%s\" not in place: run corvanth-admin recover -game %s", "! %s\n",
     LOG_ERROR, Kind::kLogged},
    {kRollbackUnfinished,
     "A rollback of game \"%s\" did not complete: run corvanth-admin recover -game %s", "! %s\n",
     LOG_ERROR, Kind::kLogged},
    {kRecordFailed, "Cannot write the record of turn %ld in %shistory/", "! %s\n", LOG_ERROR,
     Kind::kLogged},
    {kRecordUnreadable, "Cannot read the turn records in %shistory/", "! %s\n", LOG_ERROR,
     Kind::kLogged},
    {kWhyFailed, "%s", "! %s\n", LOG_ERROR, Kind::kLogged},
    // The warnings about a table's index.
    {kIndexRebuilt, "Index file %s%s was missing: rebuilt from the data file", nullptr,
     LOG_WARNING, Kind::kLogOnly},
    // A game the turn refuses to play.
    {kTableDamaged, "Table file %s is damaged at offset %ld:", "! %s\n", LOG_ERROR,
     Kind::kLogged},
    {kTableDamage, "%s", "! %s\n", LOG_ERROR, Kind::kLogged},
    {kTurnRefused,
     "Game \"%s\" not played, nothing changed: run corvanth-admin repair -game %s", "! %s\n",
     LOG_ERROR, Kind::kLogged},
    {kDeadLock,
     "Lock %scorvanth.sem left by a run that ended: run corvanth-admin recover -game %s",
     "! %s\n", 0, Kind::kConsole},
};

// The functions below index the table by MessageId; the rows must stay in that order.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
    if (kRows[i].id != static_cast<MessageId>(i)) return false;
  }
  return sizeof kRows / sizeof kRows[0] == kMessageCount;
}
static_assert(rows_in_order(), "message rows out of order");

// The message texts and console forms, parsed once when the program is
// built: each is a list of pieces, runs of literal bytes and conversions, so
// that a line costs about the copying of its bytes.  A text with a conversion
// outside the pieces' few (a flag other than '-', a precision, a width on
// anything but %s and %d) keeps printf's own formatting.
struct Piece {
  enum Type : uint8_t { kLiteral, kString, kInt, kLong, kLongLong };
  Type type = kLiteral;
  bool left = false;    // '-': padded on the right
  uint16_t width = 0;   // the smallest width of a conversion
  uint16_t at = 0;      // a literal's first byte in the format
  uint16_t length = 0;  // a literal's length
};

constexpr std::size_t kMaxPieces = 16;

struct Compiled {
  Piece piece[kMaxPieces] = {};
  uint8_t count = 0;
  bool by_printf = false;  // formatted by vsnprintf
};

constexpr std::size_t format_length(const char* f) {
  std::size_t n = 0;
  while (f[n] != '\0') ++n;
  return n;
}

constexpr Compiled compile(const char* format) {
  Compiled c;
  if (format == nullptr || format_length(format) > 0xFFFF) {
    c.by_printf = true;
    return c;
  }
  auto add = [&c](const Piece& p) {
    if (c.count == kMaxPieces) {
      c.by_printf = true;
      return;
    }
    // A literal that follows a literal in the format joins it.
    if (p.type == Piece::kLiteral && c.count > 0 && c.piece[c.count - 1].type == Piece::kLiteral &&
        c.piece[c.count - 1].at + c.piece[c.count - 1].length == p.at) {
      c.piece[c.count - 1].length = static_cast<uint16_t>(c.piece[c.count - 1].length + p.length);
    } else {
      c.piece[c.count++] = p;
    }
  };
  std::size_t i = 0;
  while (format[i] != '\0' && !c.by_printf) {
    if (format[i] != '%') {
      std::size_t start = i;
      while (format[i] != '\0' && format[i] != '%') ++i;
      add({Piece::kLiteral, false, 0, static_cast<uint16_t>(start),
           static_cast<uint16_t>(i - start)});
      continue;
    }
    std::size_t at = i + 1;
    if (format[at] == '%') {  // "%%": the percent sign, a literal of one byte
      add({Piece::kLiteral, false, 0, static_cast<uint16_t>(at), 1});
      i = at + 1;
      continue;
    }
    Piece p;
    if (format[at] == '-') {
      p.left = true;
      ++at;
    }
    if (format[at] == '0') {  // the zero flag: padded with zeros
      c.by_printf = true;
      break;
    }
    std::size_t width = 0;
    while (format[at] >= '0' && format[at] <= '9') {
      width = width * 10 + static_cast<std::size_t>(format[at++] - '0');
      if (width > 1000) break;
    }
    if (width > 1000) {
      c.by_printf = true;
      break;
    }
    p.width = static_cast<uint16_t>(width);
    int longs = 0;
    while (format[at] == 'l' && longs < 2) {
      ++longs;
      ++at;
    }
    if (format[at] == 's' && longs == 0) {
      p.type = Piece::kString;
    } else if (format[at] == 'd') {
      p.type = longs == 0 ? Piece::kInt : longs == 1 ? Piece::kLong : Piece::kLongLong;
    } else {
      c.by_printf = true;
      break;
    }
    add(p);
    i = at + 1;
  }
  return c;
}

// A console form of the usual shape, literal bytes, the text (padded to a
// width), literal bytes, as the offsets of its two literals in the form.
struct Frame {
  bool usable = false;
  bool left = false;
  uint16_t width = 0;
  uint16_t before_at = 0, before = 0;
  uint16_t after_at = 0, after = 0;
  constexpr bool bare() const { return usable && width == 0 && before == 0 && after == 0; }
};

constexpr Frame frame_of(const Compiled& form) {
  Frame f;
  if (form.by_printf) return f;
  std::size_t i = 0;
  if (i < form.count && form.piece[i].type == Piece::kLiteral) {
    f.before_at = form.piece[i].at;
    f.before = form.piece[i].length;
    ++i;
  }
  if (i == form.count || form.piece[i].type != Piece::kString) return f;
  f.left = form.piece[i].left;
  f.width = form.piece[i].width;
  ++i;
  if (i < form.count && form.piece[i].type == Piece::kLiteral) {
    f.after_at = form.piece[i].at;
    f.after = form.piece[i].length;
    ++i;
  }
  f.usable = i == form.count;
  return f;
}

// The texts of every row, and the console forms of the rows that show one
// text in a form, compiled.
struct CompiledRow {
  Compiled text;
  Compiled form;
  Frame frame;
};

constexpr std::size_t kRowCount = sizeof kRows / sizeof kRows[0];

struct CompiledRows {
  CompiledRow row[kRowCount];
};

constexpr CompiledRows compile_rows() {
  CompiledRows rows{};
  for (std::size_t i = 0; i < kRowCount; ++i) {
    bool block = kRows[i].kind == Kind::kBlock;
    rows.row[i].text = block ? Compiled{.by_printf = true} : compile(kRows[i].format);
    rows.row[i].form = block || kRows[i].console == nullptr ? Compiled{.by_printf = true}
                                                            : compile(kRows[i].console);
    rows.row[i].frame = frame_of(rows.row[i].form);
  }
  return rows;
}

constexpr CompiledRows kCompiled = compile_rows();

// The arguments of a message, taken one by one as its pieces ask.
class VaSource {
 public:
  explicit VaSource(va_list& args) : args_(args) {}
  const char* string() { return va_arg(args_, const char*); }
  long long number(Piece::Type t) {
    switch (t) {
      case Piece::kInt:
        return va_arg(args_, int);
      case Piece::kLong:
        return va_arg(args_, long);
      default:
        return va_arg(args_, long long);
    }
  }

 private:
  va_list& args_;
};

// Writes the decimal digits of v, sign first, ending at `end`; returns where they begin.
char* decimal(char* end, long long v) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  unsigned long long u =
      v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  char* p = end;
  while (u >= 100) {  // two digits a step
    unsigned long long pair = u % 100;
    u /= 100;
    p -= 2;
    p[0] = kPairs[2 * pair];
    p[1] = kPairs[2 * pair + 1];
  }
  if (u >= 10) {
    p -= 2;
    p[0] = kPairs[2 * u];
    p[1] = kPairs[2 * u + 1];
  } else {
    *--p = static_cast<char>('0' + u);
  }
  if (v < 0) *--p = '-';
  return p;
}

// Copies n bytes in a few fixed-size moves, which the compiler makes plain
// loads and stores (for the short runs of a message line, a call of memcpy
// or a string move costs more than the copy).  Never touches a byte beyond n.
inline void copy_short(char* to, const char* from, std::size_t n) {
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    if (i < n) std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// A line being formatted into `out`: at most `room` bytes are kept, the rest
// cut as vsnprintf cuts.
struct Line {
  char* out;
  std::size_t room;
  std::size_t n = 0;

  void put(const char* p, std::size_t len) {
    std::size_t take = len < room - n ? len : room - n;
    copy_short(out + n, p, take);
    n += take;
  }
  // A literal whose length the compiler knows: one fixed move when it fits.
  template <std::size_t L>
  void put_fixed(const char* p) {
    if (L <= room - n) {
      std::memcpy(out + n, p, L);
      n += L;
    } else {
      put(p, L);
    }
  }
  void pad(std::size_t len) {
    std::size_t take = len < room - n ? len : room - n;
    std::memset(out + n, ' ', take);
    n += take;
  }
  // A conversion's bytes, padded to its width.
  void field(const Piece& p, const char* s, std::size_t len) {
    std::size_t fill = p.width > len ? p.width - len : 0;
    if (fill != 0 && !p.left) pad(fill);
    put(s, len);
    if (fill != 0 && p.left) pad(fill);
  }
  // A conversion whose width and side the compiler knows: the padding is one
  // fixed store of the whole width where the line has room for it (what it
  // writes past the padding is written over by the text, or lies beyond the
  // line's end).
  template <std::size_t W, bool Left>
  void field_fixed(const char* s, std::size_t len) {
    std::size_t fill = W > len ? W - len : 0;
    if constexpr (!Left) pad_fixed<W>(fill);
    put(s, len);
    if constexpr (Left) pad_fixed<W>(fill);
  }
  template <std::size_t W>
  void pad_fixed(std::size_t fill) {
    if constexpr (W > 0) {
      if (W <= room - n) {
        std::memset(out + n, ' ', W);
        n += fill;
      } else {
        pad(fill);
      }
    }
  }
  void string(const Piece& p, const char* s) { field(p, s, std::strlen(s)); }
  void number(const Piece& p, long long v) {
    char digits[24];
    char* end = digits + sizeof digits;
    const char* s = decimal(end, v);
    field(p, s, static_cast<std::size_t>(end - s));
  }
  // Ends the text with its zero byte; its length.
  std::size_t finish() {
    out[n] = '\0';
    return n;
  }
};

// Formats the pieces of `format` into out, cut to cap - 1 bytes and ended by a
// zero byte as vsnprintf does (cap > 0); returns the length written.
std::size_t render(char* out, std::size_t cap, const Compiled& c, const char* format,
                   VaSource& args) {
  Line line{out, cap - 1};
  for (std::size_t i = 0; i < c.count; ++i) {
    const Piece& p = c.piece[i];
    if (p.type == Piece::kLiteral) {
      line.put(format + p.at, p.length);
    } else if (p.type == Piece::kString) {
      line.string(p, args.string());
    } else {
      line.number(p, args.number(p.type));
    }
  }
  return line.finish();
}

std::FILE* g_console = nullptr;  // nullptr: standard output

std::FILE* console() {
  return g_console != nullptr ? g_console : stdout;
}

// The console output not shown yet.  A progress line (one that ends in a
// carriage return, to be overwritten by the next) waits here, so that a run
// of thousands of them costs one write instead of one each; every other line
// goes out at once, with all that waited before it, and so do the waiting
// lines once they fill the buffer or have waited a tenth of a second.  The
// bytes shown are the same; only the writes that carry them are fewer.
constexpr std::size_t kPendingMax = 16384;
constexpr long kPendingNanoseconds = 100000000;
// Room for one line formatted in place after what waits.
constexpr std::size_t kLineMax = 1024;

struct Pending {
  char bytes[kPendingMax + kLineMax];
  std::size_t size = 0;
  std::timespec since{};  // when the oldest waiting line came
  ~Pending() { flush(); }
  void flush() {
    if (size == 0) return;
    std::fwrite(bytes, 1, size, console());
    std::fflush(console());
    size = 0;
  }
  char* end() { return bytes + size; }
};

Pending g_pending;

// The clock of the waiting lines.  The coarse clock (a few milliseconds
// fine) is read without a system call and costs a fraction of the precise
// one, which matters at one reading per progress line.
std::timespec pending_clock() {
  std::timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// Takes the n bytes just placed at the end of what waits as a line: a
// progress line waits (unless the waiting lines are many or old), any other
// line goes out at once with them.
void shown(std::size_t n) {
  if (n == 0) return;
  bool progress = g_pending.bytes[g_pending.size + n - 1] == '\r';
  if (!progress) {
    g_pending.size += n;
    return g_pending.flush();
  }
  std::timespec now = pending_clock();
  if (g_pending.size == 0) g_pending.since = now;
  g_pending.size += n;
  long waited = (now.tv_sec - g_pending.since.tv_sec) * 1000000000L +
                (now.tv_nsec - g_pending.since.tv_nsec);
  if (g_pending.size >= kPendingMax || waited >= kPendingNanoseconds) g_pending.flush();
}

void show(const char* text, std::size_t n) {
  if (n > kLineMax) {  // a line too long for the room goes out by itself
    g_pending.flush();
    std::fwrite(text, 1, n, console());
    std::fflush(console());
    return;
  }
  std::memcpy(g_pending.end(), text, n);
  shown(n);
}

// printf into the console, through the waiting output.
void show_format(const char* format, va_list args) {
  char small[256];
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    show(small, static_cast<std::size_t>(n));
  } else {
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    show(big.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
}

void show_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  show_format(format, args);
  va_end(args);
}

// Shows `text` (its `length` bytes, at most 127) in the row's console form,
// formatted straight into the waiting output.
void show_in_form(const Row* row, const char* text, std::size_t length) {
  const Frame& f = kCompiled.row[row->id].frame;
  if (!f.usable || f.before + f.after + f.width + length > kLineMax) {
    return show_printf(row->console, text);
  }
  char* start = g_pending.end();
  char* p = start;
  copy_short(p, row->console + f.before_at, f.before);
  p += f.before;
  std::size_t fill = f.width > length ? f.width - length : 0;
  if (fill != 0 && !f.left) {
    std::memset(p, ' ', fill);
    p += fill;
  }
  copy_short(p, text, length);
  p += length;
  if (fill != 0 && f.left) {
    std::memset(p, ' ', fill);
    p += fill;
  }
  copy_short(p, row->console + f.after_at, f.after);
  p += f.after;
  shown(static_cast<std::size_t>(p - start));
}

// show_in_form for a row known when the program is built: the frame's
// literals are fixed moves.
template <std::size_t Id>
void show_in_row_form(const char* text, std::size_t length) {
  constexpr const Row& row = kRows[Id];
  constexpr Frame f = kCompiled.row[Id].frame;
  if constexpr (!f.usable || f.before + f.after + f.width + 127 > kLineMax) {
    show_in_form(&row, text, length);
  } else {
    char* start = g_pending.end();
    char* p = start;
    std::memcpy(p, row.console + f.before_at, f.before);
    p += f.before;
    std::size_t fill = f.width > length ? f.width - length : 0;
    if (!f.left) {
      std::memset(p, ' ', fill);
      p += fill;
    }
    copy_short(p, text, length);
    p += length;
    if (f.left) {
      std::memset(p, ' ', fill);
      p += fill;
    }
    std::memcpy(p, row.console + f.after_at, f.after);
    p += f.after;
    shown(static_cast<std::size_t>(p - start));
  }
}

// Formats the row's text with the arguments and shows and logs it as the row
// says.  Returns log_write's result for a logged message, else 0.
int say_list(const Row* row, va_list args) {
  if (row->kind == Kind::kBlock) {
    show_format(row->format, args);
    return 0;
  }
  const CompiledRow& compiled = kCompiled.row[row->id];
  const Compiled& c = compiled.text;
  if (c.by_printf) {
    char text[128];
    std::vsnprintf(text, sizeof text, row->format, args);
    if (row->kind != Kind::kLogOnly) show_in_form(row, text, std::strlen(text));
    return row->kind == Kind::kConsole ? 0 : log_write(row->level, text);
  }
  va_list own;  // a parameter's va_list is a pointer: the source takes a list of its own
  va_copy(own, args);
  VaSource source(own);
  int rc = 0;
  if (row->kind == Kind::kConsole && compiled.frame.bare()) {
    // The console line is the text itself: made where it waits.
    shown(render(g_pending.end(), 128, c, row->format, source));
  } else {
    char text[128];
    std::size_t length = render(text, sizeof text, c, row->format, source);
    if (row->kind != Kind::kLogOnly) show_in_form(row, text, length);
    if (row->kind != Kind::kConsole) rc = log_write_text(row->level, text, length, false);
  }
  va_end(own);
  return rc;
}

int say(const Row* row, ...) {
  va_list args;
  va_start(args, row);
  int rc = say_list(row, args);
  va_end(args);
  return rc;
}

// The messages said thousands of times in a run (the progress lines) take
// the way below: their rows' pieces are known when the program is built, so
// each literal is one fixed move and each argument is taken with its own
// type, which must be the one its conversion reads.
template <std::size_t Id>
constexpr std::size_t conversions_of() {
  std::size_t n = 0;
  for (std::size_t i = 0; i < kCompiled.row[Id].text.count; ++i) {
    if (kCompiled.row[Id].text.piece[i].type != Piece::kLiteral) ++n;
  }
  return n;
}

// A text argument known to hold no control byte, with its length: the word
// of an order.  A line made of such texts, numbers and literals without
// control bytes goes to the log without the escape pass.
struct PlainText {
  const char* text;
  std::size_t length;
};

template <class T>
constexpr bool plain_argument() {
  return !std::is_same_v<T, const char*>;
}

// Whether the literal bytes of the row's text hold no control byte.
template <std::size_t Id>
constexpr bool plain_literals() {
  constexpr const Compiled& c = kCompiled.row[Id].text;
  for (std::size_t i = 0; i < c.count; ++i) {
    if (c.piece[i].type != Piece::kLiteral) continue;
    for (std::size_t b = c.piece[i].at; b < c.piece[i].at + c.piece[i].length; ++b) {
      auto byte = static_cast<unsigned char>(kRows[Id].format[b]);
      if (byte < 0x20 || byte == 0x7F) return false;
    }
  }
  return true;
}

template <std::size_t Id, std::size_t I, std::size_t A, class Tuple>
void render_typed(Line& line, const Tuple& args) {
  constexpr const Compiled& c = kCompiled.row[Id].text;
  if constexpr (I < c.count) {
    constexpr Piece p = c.piece[I];
    if constexpr (p.type == Piece::kLiteral) {
      line.put_fixed<p.length>(kRows[Id].format + p.at);
      render_typed<Id, I + 1, A>(line, args);
    } else {
      using T = std::tuple_element_t<A, Tuple>;
      if constexpr (p.type == Piece::kString && std::is_same_v<T, PlainText>) {
        line.field_fixed<p.width, p.left>(std::get<A>(args).text, std::get<A>(args).length);
      } else if constexpr (p.type == Piece::kString) {
        static_assert(std::is_same_v<T, const char*>, "%s takes a text");
        const char* text = std::get<A>(args);
        line.field_fixed<p.width, p.left>(text, std::strlen(text));
      } else {
        static_assert(p.type != Piece::kInt || std::is_same_v<T, int>, "%d takes an int");
        static_assert(p.type != Piece::kLong || std::is_same_v<T, long>, "%ld takes a long");
        static_assert(p.type != Piece::kLongLong || std::is_same_v<T, long long>,
                      "%lld takes a long long");
        line.number(p, std::get<A>(args));
      }
      render_typed<Id, I + 1, A + 1>(line, args);
    }
  }
}

template <std::size_t Id, class... Args>
int say_typed(Args... args) {
  constexpr const Row& row = kRows[Id];
  constexpr const CompiledRow& compiled = kCompiled.row[Id];
  if constexpr (row.kind == Kind::kBlock || compiled.text.by_printf) {
    static_assert((!std::is_same_v<Args, PlainText> && ...), "printf takes no PlainText");
    return say(&row, args...);
  } else {
    static_assert(sizeof...(Args) == conversions_of<Id>(), "one argument a conversion");
    std::tuple<Args...> all(args...);
    if constexpr (row.kind == Kind::kConsole && compiled.frame.bare()) {
      // The console line is the text itself: made where it waits.
      Line line{g_pending.end(), 127};
      render_typed<Id, 0, 0>(line, all);
      shown(line.finish());
      return 0;
    } else {
      char text[128];
      Line line{text, sizeof text - 1};
      render_typed<Id, 0, 0>(line, all);
      std::size_t length = line.finish();
      if constexpr (row.kind != Kind::kLogOnly) show_in_row_form<Id>(text, length);
      if constexpr (row.kind == Kind::kConsole) {
        return 0;
      } else {
        constexpr bool plain = plain_literals<Id>() && (plain_argument<Args>() && ...);
        return log_write_text(row.level, text, length, plain);
      }
    }
  }
}

// The word naming an order in its progress message.
template <std::size_t N>
constexpr PlainText word(const char (&text)[N]) {
  return {text, N - 1};
}

PlainText order_word(char code) {
  switch (code) {
    case 'J':
      return word("join");
    case 'S':
      return word("send");
    case 'P':
      return word("planets");
    case 'F':
      return word("fleets");
    case 'M':
      return word("map");
    case 'W':
      return word("write");
    case 'R':
      return word("resign");
    default:
      return word("unknown");
  }
}

}  // namespace

void msg_banner() {
  say(&kRows[kBanner], kVersion);
}
void msg_usage() {
  say(&kRows[kUsage]);
}
void msg_command_error() {
  say(&kRows[kCommandError]);
}
void msg_already_running() {
  say(&kRows[kAlreadyRunning]);
}
void msg_log_failed(const char* file) {
  say(&kRows[kLogFailed], file);
}
void msg_config_unreadable(const char* path) {
  say(&kRows[kConfigUnreadable], path);
}
void msg_config_bad_command(int line, const char* path) {
  say(&kRows[kConfigBadCommand], line, path);
}
void msg_config_unwritable(const char* path) {
  say(&kRows[kConfigUnwritable], path);
}

int msg_create_module() {
  return say(&kRows[kCreateModule]);
}
int msg_turn_module() {
  return say(&kRows[kTurnModule]);
}
int msg_config_read(const char* path) {
  return say(&kRows[kConfigRead], path);
}
int msg_gamelist_read(const char* path) {
  return say(&kRows[kGamelistRead], path);
}
int msg_gamelist_unreadable(const char* path) {
  return say(&kRows[kGamelistUnreadable], path);
}
int msg_gamelist_bad_detail(int line, const char* path) {
  return say(&kRows[kGamelistBadDetail], line, path);
}
int msg_gamelist_bad_line(int line, const char* path) {
  return say(&kRows[kGamelistBadLine], line, path);
}
int msg_gamelist_unwritable(const char* path) {
  return say(&kRows[kGamelistUnwritable], path);
}
int msg_game_not_found(const char* name) {
  return say(&kRows[kGameNotFound], name);
}
int msg_detail_read(const char* path) {
  return say(&kRows[kDetailRead], path);
}
int msg_detail_unreadable(const char* path) {
  return say(&kRows[kDetailUnreadable], path);
}
int msg_detail_bad_command(const char* path) {
  return say(&kRows[kDetailBadCommand], path);
}
int msg_out_of_memory(const char* what) {
  return say(&kRows[kOutOfMemory], what);
}
int msg_bad_return(int code, const char* op) {
  return say(&kRows[kBadReturn], code, op);
}
int msg_cannot_open(const char* path, const char* file) {
  return say(&kRows[kCannotOpen], path, file);
}
int msg_bad_header(const char* path, const char* file) {
  return say(&kRows[kBadHeader], path, file);
}
int msg_file_opened(const char* path, const char* file) {
  return say(&kRows[kFileOpened], path, file);
}
int msg_file_exists(const char* path, const char* file) {
  return say(&kRows[kFileExists], path, file);
}
int msg_cannot_create(const char* path, const char* file) {
  return say(&kRows[kCannotCreate], path, file);
}
int msg_file_created(const char* path, const char* file) {
  return say(&kRows[kFileCreated], path, file);
}
int msg_too_many_planets(long planets, long long locations) {
  return say(&kRows[kTooManyPlanets], planets, locations);
}

void msg_creating_planet(long number, long total) {
  say_typed<kCreatingPlanet>(number, total);
}
int msg_planets_created(long total) {
  return say(&kRows[kPlanetsCreated], total);
}
int msg_moving_fleet(long number) {
  return say_typed<kMovingFleet>(number);
}
int msg_fleets_moved() {
  return say(&kRows[kFleetsMoved]);
}
int msg_processing_order(char code) {
  return say_typed<kProcessingOrder>(order_word(code));
}
int msg_orders_processed() {
  return say(&kRows[kOrdersProcessed]);
}
void msg_processing_production(const char* planet) {
  say_typed<kProcessingProduction>(planet, word(""));
}
int msg_planets_processed() {
  return say(&kRows[kPlanetsProcessed]);
}
int msg_checking_victory() {
  return say(&kRows[kCheckingVictory]);
}
int msg_victory(const char* empire) {
  return say(&kRows[kVictory], empire);
}
int msg_no_victory() {
  return say(&kRows[kNoVictory]);
}
int msg_finished() {
  return say(&kRows[kFinished]);
}

int msg_fleet_lost(long number, const char* planet) {
  return say(&kRows[kFleetLost], number, planet);
}
int msg_fleet_number_taken(const char* empire, const char* origin, long number) {
  return say(&kRows[kFleetNumberTaken], empire, origin, number);
}
int msg_orders_unreadable(const char* path) {
  return say(&kRows[kOrdersUnreadable], path);
}
int msg_orders_bad_header(const char* path) {
  return say(&kRows[kOrdersBadHeader], path);
}
int msg_orders_cut_short(long offset, const char* path) {
  return say(&kRows[kOrdersCutShort], offset, path);
}
int msg_orders_unknown_kind(long offset, const char* path) {
  return say(&kRows[kOrdersUnknownKind], offset, path);
}
int msg_orders_out_of_memory(long offset, const char* path) {
  return say(&kRows[kOrdersOutOfMemory], offset, path);
}
int msg_map_bounds(long xmin, long xmax, long ymin, long ymax) {
  return say(&kRows[kMapBounds], xmin, xmax, ymin, ymax);
}
int msg_planet_limit(long planets, long limit) {
  return say(&kRows[kPlanetLimit], planets, limit);
}

// The turn record.
int msg_turn_unfinished(long turn, const char* game) {
  return say(&kRows[kTurnUnfinished], turn, game, game);
}
int msg_game_half_made(const char* game) {
  return say(&kRows[kGameHalfMade], game, game);
}
int msg_report_not_placed(long turn, const char* game) {
  return say(&kRows[kReportNotPlaced], turn, game, game);
}
int msg_rollback_unfinished(const char* game) {
  return say(&kRows[kRollbackUnfinished], game, game);
}
int msg_record_failed(long turn, const char* path) {
  return say(&kRows[kRecordFailed], turn, path);
}
int msg_record_unreadable(const char* path) {
  return say(&kRows[kRecordUnreadable], path);
}
int msg_why_failed(const char* why) {
  return say(&kRows[kWhyFailed], why);
}
int msg_index_rebuilt(const char* path, const char* file) {
  return say(&kRows[kIndexRebuilt], path, file);
}
int msg_table_damaged(const char* file, long offset, const char* what) {
  int rc = say(&kRows[kTableDamaged], file, offset);
  int next = say(&kRows[kTableDamage], what);
  return rc != 0 ? rc : next;
}
int msg_turn_refused(const char* game) {
  return say(&kRows[kTurnRefused], game, game);
}
void msg_dead_lock(const char* path, const char* game) {
  say(&kRows[kDeadLock], path, game);
}

void msg_set_console(std::FILE* out) {
  g_pending.flush();
  g_console = out;
}

void msg_flush() {
  g_pending.flush();
}

// The rows as the test tree sees them.
std::size_t msg_row_count() {
  return kRowCount;
}

MessageRowView msg_row(std::size_t index) {
  const Row& row = kRows[index];
  return {row.format, row.console, row.level, row.kind == Kind::kBlock,
          row.kind != Kind::kLogOnly, row.kind == Kind::kLogged || row.kind == Kind::kLogOnly};
}

int msg_say(std::size_t index, ...) {
  va_list args;
  va_start(args, index);
  int rc = say_list(&kRows[index], args);
  va_end(args);
  return rc;
}

std::size_t msg_format(char* out, std::size_t cap, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Compiled c = compile(format);
  std::size_t n;
  if (c.by_printf) {
    std::vsnprintf(out, cap, format, args);
    n = std::strlen(out);
  } else {
    VaSource source(args);
    n = render(out, cap, c, format, source);
  }
  va_end(args);
  return n;
}
