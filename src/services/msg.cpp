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

#include "services/log.h"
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
  kRecordFailed,
  kRecordUnreadable,
  // The warnings about a table's index.
  kIndexRebuilt,
  kIndexInconsistent,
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
    {kRecordFailed, "Cannot write the record of turn %ld in %shistory/", "! %s\n", LOG_ERROR,
     Kind::kLogged},
    {kRecordUnreadable, "Cannot read the turn records in %shistory/", "! %s\n", LOG_ERROR,
     Kind::kLogged},
    // The warnings about a table's index.
    {kIndexRebuilt, "Index file %s%s was missing: rebuilt from the data file", nullptr,
     LOG_WARNING, Kind::kLogOnly},
    {kIndexInconsistent, "Index file %s%s is out of order or does not match its data file",
     nullptr, LOG_WARNING, Kind::kLogOnly},
};

// The functions below index the table by MessageId; the rows must stay in that order.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
    if (kRows[i].id != static_cast<MessageId>(i)) return false;
  }
  return sizeof kRows / sizeof kRows[0] == kMessageCount;
}
static_assert(rows_in_order(), "message rows out of order");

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

struct Pending {
  std::string bytes;
  std::timespec since{};  // when the oldest waiting line came
  ~Pending() { flush(); }
  void flush() {
    if (bytes.empty()) return;
    std::fwrite(bytes.data(), 1, bytes.size(), console());
    std::fflush(console());
    bytes.clear();
  }
};

Pending g_pending;

long nanoseconds_since(const std::timespec& t) {
  std::timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - t.tv_sec) * 1000000000L + (now.tv_nsec - t.tv_nsec);
}

void show(const char* text, std::size_t n) {
  if (n == 0) return;
  if (g_pending.bytes.empty()) clock_gettime(CLOCK_MONOTONIC, &g_pending.since);
  g_pending.bytes.append(text, n);
  if (text[n - 1] != '\r' || g_pending.bytes.size() >= kPendingMax ||
      nanoseconds_since(g_pending.since) >= kPendingNanoseconds) {
    g_pending.flush();
  }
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

// Shows `text` in a console form: the form's one "%s" or "%-Ns" (N a width)
// replaced by the text, as printf would, without the cost of printf for the
// thousands of progress lines of a large turn.  Any other form goes through
// printf.
void show_in_form(const char* form, const char* text) {
  const char* conversion = std::strchr(form, '%');
  if (conversion == nullptr) return show_printf(form, text);
  const char* at = conversion + 1;
  bool left = *at == '-';
  if (left) ++at;
  std::size_t width = 0;
  while (*at >= '0' && *at <= '9' && width < 1000) {
    width = width * 10 + static_cast<std::size_t>(*at++ - '0');
  }
  if (*at != 's' || (!left && width != 0) || std::strchr(at, '%') != nullptr) {
    return show_printf(form, text);
  }
  char line[256];
  std::size_t n = static_cast<std::size_t>(conversion - form);
  std::size_t length = std::strlen(text);
  std::size_t pad = width > length ? width - length : 0;
  std::size_t rest = std::strlen(at + 1);
  if (n + length + pad + rest > sizeof line) return show_printf(form, text);
  std::memcpy(line, form, n);
  std::memcpy(line + n, text, length);
  std::memset(line + n + length, ' ', pad);
  std::memcpy(line + n + length + pad, at + 1, rest);
  show(line, n + length + pad + rest);
}

// vsnprintf for the conversions the message texts use (%s, %d, %ld, %lld,
// a width with or without '-' for %s, and %%), which a large run formats
// tens of thousands of times; a text with any other conversion goes to
// vsnprintf.  Cuts the text to `cap` - 1 bytes as vsnprintf does.
void format_text(char* out, std::size_t cap, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  std::size_t n = 0;
  auto put = [&](const char* p, std::size_t len) {
    std::size_t room = n + 1 < cap ? cap - 1 - n : 0;
    std::size_t take = len < room ? len : room;
    std::memcpy(out + n, p, take);
    n += take;
  };
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      put(f, 1);
      continue;
    }
    const char* conv = f + 1;
    bool left = *conv == '-';
    if (left) ++conv;
    std::size_t width = 0;
    while (*conv >= '0' && *conv <= '9' && width < 1000) {
      width = width * 10 + static_cast<std::size_t>(*conv++ - '0');
    }
    int longs = 0;
    while (*conv == 'l' && longs < 2) {
      ++longs;
      ++conv;
    }
    if (*conv == '%' && conv == f + 1) {
      put("%", 1);
    } else if (*conv == 's' && longs == 0) {
      const char* s = va_arg(args, const char*);
      std::size_t len = std::strlen(s);
      std::size_t pad = width > len ? width - len : 0;
      for (std::size_t i = 0; !left && i < pad; ++i) put(" ", 1);
      put(s, len);
      for (std::size_t i = 0; left && i < pad; ++i) put(" ", 1);
    } else if (*conv == 'd' && width == 0 && !left) {
      long long v = longs == 0 ? va_arg(args, int) : longs == 1 ? va_arg(args, long)
                                                               : va_arg(args, long long);
      char digits[24];
      std::size_t k = sizeof digits;
      unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                   : static_cast<unsigned long long>(v);
      do {
        digits[--k] = static_cast<char>('0' + u % 10);
        u /= 10;
      } while (u != 0);
      if (v < 0) digits[--k] = '-';
      put(digits + k, sizeof digits - k);
    } else {
      std::vsnprintf(out, cap, format, again);
      va_end(again);
      return;
    }
    f = conv;
  }
  if (cap > 0) out[n] = '\0';
  va_end(again);
}

// Formats the row's text with the arguments that follow and shows and logs it
// as the row says.  Returns log_write's result for a logged message, else 0.
int say(const Row* row, ...) {
  va_list args;
  va_start(args, row);
  if (row->kind == Kind::kBlock) {
    show_format(row->format, args);
    va_end(args);
    return 0;
  }
  char text[128];
  format_text(text, sizeof text, row->format, args);
  va_end(args);
  if (row->kind != Kind::kLogOnly) show_in_form(row->console, text);
  return row->kind == Kind::kConsole ? 0 : log_write(row->level, text);
}

// The word naming an order in its progress message.
const char* order_word(char code) {
  switch (code) {
    case 'J':
      return "join";
    case 'S':
      return "send";
    case 'P':
      return "planets";
    case 'F':
      return "fleets";
    case 'M':
      return "map";
    case 'W':
      return "write";
    case 'R':
      return "resign";
    default:
      return "unknown";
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
  say(&kRows[kCreatingPlanet], number, total);
}
int msg_planets_created(long total) {
  return say(&kRows[kPlanetsCreated], total);
}
int msg_moving_fleet(long number) {
  return say(&kRows[kMovingFleet], number);
}
int msg_fleets_moved() {
  return say(&kRows[kFleetsMoved]);
}
int msg_processing_order(char code) {
  return say(&kRows[kProcessingOrder], order_word(code));
}
int msg_orders_processed() {
  return say(&kRows[kOrdersProcessed]);
}
void msg_processing_production(const char* planet) {
  say(&kRows[kProcessingProduction], planet, "");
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
int msg_record_failed(long turn, const char* path) {
  return say(&kRows[kRecordFailed], turn, path);
}
int msg_record_unreadable(const char* path) {
  return say(&kRows[kRecordUnreadable], path);
}
int msg_index_rebuilt(const char* path, const char* file) {
  return say(&kRows[kIndexRebuilt], path, file);
}
int msg_index_inconsistent(const char* path, const char* file) {
  return say(&kRows[kIndexInconsistent], path, file);
}

void msg_set_console(std::FILE* out) {
  g_pending.flush();
  g_console = out;
}

void msg_flush() {
  g_pending.flush();
}
