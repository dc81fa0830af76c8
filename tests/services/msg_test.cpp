// Tests of the messages: every console form byte for byte, what reaches the
// log (bare text, level prefix) and what stays on the console only.
#include "services/msg.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "services/log.h"
#include "services/msg_reference.h"
#include "services/msg_rows.h"
#include "support/console_text.h"
#include "support/testfs.h"

namespace {

// Captures the console in memory and keeps a log open in a scratch directory.
class MsgTest : public ::testing::Test {
 protected:
  // The stream must exist before it is made the console. The log is opened here because the
  // messages return 1 without one, as the test without a log shows.
  void SetUp() override {
    out_ = open_memstream(&buf_, &len_);
    ASSERT_NE(out_, nullptr);
    msg_set_console(out_);
    ASSERT_EQ(log_open(log_file_.c_str(), "Title"), 0);
    // What the log holds now is the run header, so reading starts behind it and a test sees only
    // the lines of its own messages.
    header_ = read_file(log_file_).size();
  }
  void TearDown() override {
    // The console is taken away before its stream is closed: a change of console pushes waiting
    // progress lines to the old one, which must still be open then. The buffer is freed last,
    // since fclose still writes to it and sets its final address and length.
    msg_set_console(nullptr);
    std::fclose(out_);
    std::free(buf_);
    log_close();
  }

  // The console bytes written since the last call.
  std::string console() {
    // Two buffers lie between a message and buf_. msg_flush hands the waiting progress lines to
    // the stream, and fflush then makes the stream bring buf_ and len_ up to date. In the other
    // order the progress lines would be missing.
    msg_flush();
    std::fflush(out_);
    // The start is kept as an offset and not as a pointer, because the memory stream may move its
    // buffer when it grows.
    std::string s(buf_ + taken_, len_ - taken_);
    taken_ = len_;
    return s;
  }
  // The log lines written since the last call, each without its line end.
  // The lines written since the last call; the lines the log holds back
  // are pushed out first, as an operator's look at the log after a run sees them.
  std::vector<std::string> log_lines() {
    EXPECT_EQ(log_flush(), 0);
    std::string text = read_file(log_file_).substr(header_);
    // Moves the mark past all that was just read, so the next call starts at the first new line.
    // Without it the checks for exactly one line would fail from the second message on.
    header_ += text.size();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  // Declared before log_file_, whose initializer asks it for a path; members are initialized in
  // the order of their declaration.
  TempDir dir_;
  std::string log_file_ = dir_.file("corvanth.log");
  // Bytes of the log file already seen: at first the header, later also the lines that log_lines
  // has returned.
  std::size_t header_ = 0;
  std::FILE* out_ = nullptr;
  // The memory stream sets this pointer and len_, and they are valid only after an fflush or
  // fclose of out_. The fixture has to free the buffer itself.
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  // Bytes of buf_ that console has already returned, never more than len_ as of the last flush.
  std::size_t taken_ = 0;
};

// The form of a summary line: the text filled with blanks to 72 columns after the two of the
// prefix. "All fleets moved" has 16 characters and gets 56 blanks. The text may have at most 72
// characters, as the count of blanks is unsigned.
std::string padded(const std::string& text) {
  return "+ " + text + std::string(72 - text.size(), ' ') + "\n";
}

// A terminal's view of console bytes: the last line once every carriage
// return has sent the cursor back to its start.
std::string screen_line(const std::string& bytes) {
  // A carriage return moves only the column and erases nothing, so "abcdef\rxy" gives "xycdef".
  // That is how leftovers of a longer line come to light. A line feed empties the line, so bytes
  // that end in one give an empty result.
  std::string line;
  std::size_t col = 0;
  for (char c : bytes) {
    if (c == '\n') {
      line.clear();
      col = 0;
    } else if (c == '\r') {
      col = 0;
    } else {
      if (col < line.size()) {
        line[col] = c;
      } else {
        line.push_back(c);
      }
      ++col;
    }
  }
  return line;
}

// One message and what it must leave behind: the exact console bytes, and the prefix and bare text
// of its log line. The name only labels a failure.
struct Logged {
  const char* name;
  std::function<int()> call;
  std::string console;
  char prefix;
  std::string text;
};

TEST_F(MsgTest, EveryLoggedMessageShowsItsFormAndLogsItsBareText) {
  // The console form may add a prefix, dots, padding or a carriage return which the log must not
  // carry: "- Moving fleet 2147483647 ...\r" is logged as "Moving fleet 2147483647". An empty
  // console string means that the message goes to the log alone.
  const Logged cases[] = {
      {"create_module", msg_create_module, "* Running game creation module\n", '*',
       "Running game creation module"},
      {"turn_module", msg_turn_module, "* Running turn processing module\n", '*',
       "Running turn processing module"},
      {"config_read", [] { return msg_config_read("cfg/"); },
       "- Config file cfg/corvanth.data read successfully\n", '-',
       "Config file cfg/corvanth.data read successfully"},
      {"gamelist_read", [] { return msg_gamelist_read("cfg/"); },
       "- Game list cfg/gamelist.data read successfully\n", '-',
       "Game list cfg/gamelist.data read successfully"},
      {"gamelist_unreadable", [] { return msg_gamelist_unreadable("cfg/"); },
       "! Cannot open game list cfg/gamelist.data\n", '!',
       "Cannot open game list cfg/gamelist.data"},
      {"gamelist_bad_detail", [] { return msg_gamelist_bad_detail(3, "cfg/"); },
       "! Bad detail file (line 3 in cfg/gamelist.data)\n", '!',
       "Bad detail file (line 3 in cfg/gamelist.data)"},
      {"gamelist_bad_line", [] { return msg_gamelist_bad_line(12, "cfg/"); },
       "! Bad line 12 in game list cfg/gamelist.data\n", '!',
       "Bad line 12 in game list cfg/gamelist.data"},
      {"gamelist_unwritable", [] { return msg_gamelist_unwritable("cfg/"); },
       "? Cannot write game list cfg/gamelist.data\n", '?',
       "Cannot write game list cfg/gamelist.data"},
      {"game_not_found", [] { return msg_game_not_found("Andromeda"); },
       "! Game \"Andromeda\" not found\n", '!', "Game \"Andromeda\" not found"},
      {"detail_read", [] { return msg_detail_read("g1/"); },
       "- Detail file g1/detail.data read successfully\n", '-',
       "Detail file g1/detail.data read successfully"},
      {"detail_unreadable", [] { return msg_detail_unreadable("g1/"); },
       "! Cannot open detail file g1/detail.data\n", '!', "Cannot open detail file g1/detail.data"},
      {"detail_bad_command", [] { return msg_detail_bad_command("g1/"); },
       "! Bad command in detail file g1/detail.data\n", '!',
       "Bad command in detail file g1/detail.data"},
      {"out_of_memory", [] { return msg_out_of_memory("loading detail file"); },
       "! Out of memory loading detail file\n", '!', "Out of memory loading detail file"},
      {"bad_return", [] { return msg_bad_return(7, "empire_open"); },
       "! Bad return code 7 from empire_open\n", '!', "Bad return code 7 from empire_open"},
      {"cannot_open", [] { return msg_cannot_open("g1/", "fleets.data"); },
       "! Cannot open file g1/fleets.data\n", '!', "Cannot open file g1/fleets.data"},
      {"bad_header", [] { return msg_bad_header("g1/", "planet.data"); },
       "! Bad header in file g1/planet.data\n", '!', "Bad header in file g1/planet.data"},
      {"file_opened", [] { return msg_file_opened("g1/", "empire.data"); },
       "- File g1/empire.data opened successfully\n", '-',
       "File g1/empire.data opened successfully"},
      {"file_exists", [] { return msg_file_exists("g1/", "report.data"); },
       "! File g1/report.data already exists\n", '!', "File g1/report.data already exists"},
      {"cannot_create", [] { return msg_cannot_create("g1/", "tmpmap"); },
       "! Cannot create file g1/tmpmap\n", '!', "Cannot create file g1/tmpmap"},
      {"file_created", [] { return msg_file_created("g1/", "planet.data"); },
       "+ File g1/planet.data created successfully\n", '+',
       "File g1/planet.data created successfully"},
      {"too_many_planets", [] { return msg_too_many_planets(5000, 4096LL); },
       "! Too many planets: 5000 asked for, the map has only 4096 locations\n", '!',
       "Too many planets: 5000 asked for, the map has only 4096 locations"},
      {"planets_created", [] { return msg_planets_created(-3); }, padded("-3 planets created"), '+',
       "-3 planets created"},
      {"moving_fleet", [] { return msg_moving_fleet(2147483647L); },
       "- Moving fleet 2147483647 ...\r", '-', "Moving fleet 2147483647"},
      {"fleets_moved", msg_fleets_moved, padded("All fleets moved"), '+', "All fleets moved"},
      {"processing_order", [] { return msg_processing_order('S'); },
       "- Processing send order ...     \r", '-', "Processing send order"},
      {"orders_processed", msg_orders_processed, padded("All orders processed"), '+',
       "All orders processed"},
      {"planets_processed", msg_planets_processed, padded("All planets processed"), '+',
       "All planets processed"},
      {"checking_victory", msg_checking_victory, "- Checking victory\r", '-', "Checking victory"},
      {"victory", [] { return msg_victory("Zorg"); }, padded("Victory for Zorg"), '+',
       "Victory for Zorg"},
      {"no_victory", msg_no_victory, padded("No victory this turn"), '+', "No victory this turn"},
      {"finished", msg_finished, "- Finished!\n", '-', "Finished!"},
      {"fleet_lost", [] { return msg_fleet_lost(7, "Ghost"); },
       "? Fleet 7 lost: its destination Ghost does not exist\n", '?',
       "Fleet 7 lost: its destination Ghost does not exist"},
      {"map_bounds", [] { return msg_map_bounds(-40000, 20, -20, 32769); },
       "! Map bounds x -40000 to 20, y -20 to 32769 do not fit coordinates of -32768 to 32767\n",
       '!', "Map bounds x -40000 to 20, y -20 to 32769 do not fit coordinates of -32768 to 32767"},
      {"planet_limit", [] { return msg_planet_limit(2147483647L, 100000L); },
       "! Too many planets: 2147483647 asked for, a game holds at most 100000\n", '!',
       "Too many planets: 2147483647 asked for, a game holds at most 100000"},
      // Log only: the console of a turn stays as it was.
      {"orders_unreadable", [] { return msg_orders_unreadable("g1/"); }, "", '?',
       "No orders read: cannot read orders file g1/orders.data"},
      {"orders_bad_header", [] { return msg_orders_bad_header("g1/"); }, "", '?',
       "No orders read: bad header in orders file g1/orders.data"},
      {"orders_cut_short", [] { return msg_orders_cut_short(29, "g1/"); }, "", '?',
       "Orders from byte 29 of g1/orders.data not read: the file ends inside a record"},
      {"orders_unknown_kind", [] { return msg_orders_unknown_kind(8, "g1/"); }, "", '?',
       "Orders from byte 8 of g1/orders.data not read: unknown order kind"},
      {"orders_out_of_memory", [] { return msg_orders_out_of_memory(61, "g1/"); }, "", '?',
       "Orders from byte 61 of g1/orders.data not read: out of memory"},
  };
  // The clock text is checked for its shape only, since the second of the call is not known here.
  // The two groups pick out the prefix and the text, and the match must cover the whole line.
  std::regex line("(.) [0-2][0-9]:[0-5][0-9]:[0-6][0-9]  (.*)");
  for (const Logged& c : cases) {
    SCOPED_TRACE(c.name);
    // Zero says that the log took the line too; a message that only reached the console returns 1.
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(console(), c.console);
    std::vector<std::string> lines = log_lines();
    // Stops the test when the count is wrong, because the first line is read right after it.
    ASSERT_EQ(lines.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
    EXPECT_EQ(m[1].str(), std::string(1, c.prefix));
    EXPECT_EQ(m[2].str(), c.text);
  }
}

// These calls are wrapped as returning nothing, so only the console bytes and the untouched log
// are checked. The log is read after each message, so a stray line is reported under the name of
// the message that wrote it.
TEST_F(MsgTest, ConsoleOnlyMessagesLeaveTheLogAlone) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string console;
  };
  const Case cases[] = {
      {"banner", msg_banner, kBanner},
      {"usage", msg_usage, kUsage},
      {"command_error", msg_command_error, kCommandError},
      {"already_running", msg_already_running, kAlreadyRunning},
      {"log_failed", [] { msg_log_failed("logs/host.log"); },
       "! Cannot open log file logs/host.log\n"},
      {"config_unreadable", [] { msg_config_unreadable("cfg/"); },
       "! Cannot read config file cfg/corvanth.data\n"},
      {"config_bad_command", [] { msg_config_bad_command(4, "cfg/"); },
       "! Bad command in line 4 of cfg/corvanth.data\n"},
      {"config_unwritable", [] { msg_config_unwritable(""); },
       "! Cannot write config file corvanth.data\n"},
      {"creating_planet", [] { msg_creating_planet(2, 30); }, ". Creating planet 2 of 30 ...\r"},
      {"processing_production", [] { msg_processing_production("Vega"); },
       ". Processing production for Vega ..." + std::string(15, ' ') + "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    EXPECT_EQ(console(), c.console);
    EXPECT_TRUE(log_lines().empty());
  }
}

TEST_F(MsgTest, ProcessingOrderNamesEachOrderCode) {
  // Codes are told apart by case: 'J' is join but 'j' is unknown. The zero character is a code
  // like the others here and must not cut the text short.
  const std::pair<char, const char*> cases[] = {
      {'J', "join"},  {'S', "send"},   {'P', "planets"}, {'F', "fleets"},  {'M', "map"},
      {'W', "write"}, {'R', "resign"}, {'j', "unknown"}, {'X', "unknown"}, {'\0', "unknown"},
  };
  for (const auto& [code, word] : cases) {
    std::string text = std::string("Processing ") + word + " order";
    EXPECT_EQ(msg_processing_order(code), 0);
    EXPECT_EQ(console(), "- " + text + " ...     \r");
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    // The text of a log line starts at column 12: one prefix character, a blank, eight of clock
    // text and two blanks.
    EXPECT_EQ(lines[0].substr(12), text);
  }
}

// A progress line ends in a carriage return, so the summary is written over it and must be at
// least as long. With a planet name of 15 letters the production line takes 62 columns, blanks
// included, and the 74 columns of a summary cover it.
TEST_F(MsgTest, SummaryLeavesNothingOfTheProgressLineBeforeIt) {
  struct Case {
    const char* name;
    std::function<void()> progress;
    std::function<int()> summary;
    std::string text;
  };
  const Case cases[] = {
      {"production", [] { msg_processing_production("ABCDEFGHIJKLMNO"); }, msg_planets_processed,
       "All planets processed"},
      {"orders", [] { msg_processing_order('?'); }, msg_orders_processed, "All orders processed"},
      {"movement", [] { msg_moving_fleet(-2147483647L - 1); }, msg_fleets_moved,
       "All fleets moved"},
      {"planets", [] { msg_creating_planet(2147483647L, 2147483647L); },
       [] { return msg_planets_created(7); }, "7 planets created"},
      {"victory", [] { msg_checking_victory(); }, msg_no_victory, "No victory this turn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.progress();
    c.summary();
    std::string bytes = console();
    ASSERT_EQ(bytes.back(), '\n');
    // The line feed is dropped first, since screen_line would empty the line at it and leave
    // nothing to compare.
    bytes.pop_back();
    // The first 74 characters are the two of the prefix and the 72 of the padded text, without the
    // line feed.
    EXPECT_EQ(screen_line(bytes), padded(c.text).substr(0, 74));
  }
}

TEST_F(MsgTest, MaskedMessagesStillShowOnTheConsole) {
  // No level passes an empty mask. A masked line still counts as success, so the messages return 0
  // here, unlike the 1 they return without an open log.
  log_set_mask(0);
  EXPECT_EQ(msg_finished(), 0);
  EXPECT_EQ(msg_bad_return(3, "report_open"), 0);
  EXPECT_EQ(console(), "- Finished!\n! Bad return code 3 from report_open\n");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(MsgTest, LongTextIsCutToTheBuffer) {
  std::string name(200, 'n');
  msg_game_not_found(name.c_str());
  // The text is made in 128 bytes, which leaves 127 for characters. Six go to the opening words
  // and the quote, so 121 of the 200 letters remain and the closing quote and "not found" are
  // lost. The prefix and the line feed are added outside the cut and stay whole.
  std::string text = ("Game \"" + name).substr(0, 127);
  EXPECT_EQ(console(), "! " + text + "\n");
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(12), text);
}

// The numbers and names of the texts come out as printf makes them, at the
// ends of their ranges and when the text is cut.
TEST_F(MsgTest, NumbersAndNamesAsPrintfGivesThem) {
  // Uses the same 128 bytes as the messages, so an expected text is cut at the same place as the
  // real one.
  auto printf_text = [](const char* format, auto... values) {
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return std::string(text);
  };
  // Long enough to be cut: "Bad return code 123456 from " takes 28 characters, so 99 of the 150
  // letters fit. The line feed is added after the cut in the expected text as well.
  std::string long_path(150, 'p');
  struct Case {
    std::function<void()> say;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {[] { msg_creating_planet(LONG_MIN, LONG_MAX); },
       printf_text(". Creating planet %ld of %ld ...\r", LONG_MIN, LONG_MAX)},
      {[] { msg_creating_planet(0, -1); }, ". Creating planet 0 of -1 ...\r"},
      {[] { msg_moving_fleet(-7); }, "- Moving fleet -7 ...\r"},
      {[] { msg_config_bad_command(INT_MIN, "c/"); },
       printf_text("! Bad command in line %d of %scorvanth.data\n", INT_MIN, "c/")},
      {[] { msg_too_many_planets(-3, LLONG_MIN); },
       printf_text("! Too many planets: %ld asked for, the map has only %lld locations", -3L,
                   LLONG_MIN) + "\n"},
      {[&] { msg_bad_return(123456, long_path.c_str()); },
       "! " + printf_text("Bad return code %d from %s", 123456, long_path.c_str()) + "\n"},
      {[] { msg_victory("Ann"); }, padded("Victory for Ann")},
      {[] { msg_processing_production("Twelve"); },
       printf_text(". Processing production for %s ...%15s\r", "Twelve", "")},
  };
  for (const Case& c : cases) {
    c.say();
    EXPECT_EQ(console(), c.expected);
  }
}

TEST_F(MsgTest, WithoutALogMessagesShowAndReturnOne) {
  log_close();
  // The result reports the log alone; the console line is shown all the same.
  EXPECT_EQ(msg_finished(), 1);
  EXPECT_EQ(console(), "- Finished!\n");
}

// The console bytes written so far, without showing what waits.
std::string written(std::FILE* out, char* const& buf, const std::size_t& len) {
  // The pointer and the length come in by reference because this fflush changes them. Copies made
  // at the call would still describe the buffer as it was before.
  std::fflush(out);
  return std::string(buf, len);
}

// Progress lines wait and go out whole with the next line that is not one,
// so the bytes are those of writing each at once; every other line, and a
// change of console, shows at once.
TEST_F(MsgTest, ProgressLinesWaitForTheNextWholeLine) {
  msg_creating_planet(1, 3);
  msg_creating_planet(2, 3);
  msg_moving_fleet(7);
  // The stream was flushed just before this look, so empty means that the messages themselves hold
  // the lines and not that stdio does.
  EXPECT_EQ(written(out_, buf_, len_), "");
  msg_planets_created(3);
  std::string shown = written(out_, buf_, len_);
  EXPECT_EQ(shown, ". Creating planet 1 of 3 ...\r. Creating planet 2 of 3 ...\r- Moving fleet 7 ...\r" +
                       padded("3 planets created"));
  msg_processing_production("Aa");
  // An explicit flush shows a progress line even when no whole line follows it.
  msg_flush();
  EXPECT_EQ(written(out_, buf_, len_).substr(shown.size()),
            ". Processing production for Aa ..." + std::string(15, ' ') + "\r");
  msg_checking_victory();
  std::FILE* other = tmpfile();
  ASSERT_NE(other, nullptr);
  msg_set_console(other);  // what waits goes to the console it was made for
  EXPECT_NE(written(out_, buf_, len_).find("- Checking victory\r"), std::string::npos);
  // The console goes back to out_ before the other stream is closed, so no message is left with a
  // closed stream.
  msg_set_console(out_);
  std::fclose(other);
  taken_ = len_;
}

// Thousands of waiting progress lines go out in pieces, whole and in order.
TEST_F(MsgTest, ManyProgressLinesComeOutWholeAndInOrder) {
  // Each line has 31 characters besides the digits of its number, which makes 173,893 bytes in
  // all. The test relies on the waiting buffer being smaller than that, so that some bytes go out
  // early.
  std::string expected;
  for (long i = 1; i <= 5000; ++i) {
    msg_creating_planet(i, 5000);
    expected += ". Creating planet " + std::to_string(i) + " of 5000 ...\r";
  }
  std::string early = written(out_, buf_, len_);
  EXPECT_GT(early.size(), 0u);  // a full buffer does not wait for the end
  EXPECT_LT(early.size(), expected.size());
  // What came out early must be an exact beginning of the whole; a piece lost or out of order
  // would show here, before the final flush.
  EXPECT_EQ(expected.substr(0, early.size()), early);
  EXPECT_EQ(console(), expected);
}

// The messages against the reference formatting: every row of the table
// said with random arguments (long texts, control and high bytes, percent
// signs, the ends of every integer range), and random formats with widths
// and cut lengths, compared byte for byte on the console and in the log.
enum class ArgType { kInt, kLong, kLongLong, kString };

// An argument whose type is known only at run time. All integer types share the widest field, and
// call_with turns the value back into its C type; text is used for strings only.
struct Arg {
  ArgType type;
  long long number = 0;
  std::string text;
};

// The argument types a format takes, in order, as printf reads them.
std::vector<ArgType> conversions(const char* format) {
  // Reads "Bad return code %d from %s" as an int and a string. Flags, widths and precisions are
  // passed over, as they take no argument here.
  std::vector<ArgType> types;
  // For "%%" the second sign is neither a length nor a known conversion, so nothing is added and
  // the loop steps over it. It therefore does not start a conversion of its own.
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') continue;
    ++f;
    while (*f == '-' || *f == '0' || *f == '+' || *f == ' ' || *f == '#') ++f;
    while ((*f >= '0' && *f <= '9') || *f == '.') ++f;
    int longs = 0;
    while (*f == 'l') {
      ++longs;
      ++f;
    }
    if (*f == 'd' || *f == 'i' || *f == 'x' || *f == 'u') {
      types.push_back(longs == 0 ? ArgType::kInt : longs == 1 ? ArgType::kLong : ArgType::kLongLong);
    } else if (*f == 's') {
      types.push_back(ArgType::kString);
    }
    // A format that ends inside a conversion leaves f on the closing zero, and the loop's own step
    // would carry it past the end.
    if (*f == '\0') break;
  }
  return types;
}

class Arguments {
 public:
  // The seed is fixed by each test, so a failing run can be repeated with the same values.
  explicit Arguments(unsigned seed) : random_(seed) {}

  Arg make(ArgType type) {
    Arg a{type, 0, {}};
    switch (type) {
      case ArgType::kInt:
        // The random number is narrowed to int before it is stored, so negative values occur and
        // the later cast back to int loses nothing. Edges such as 9, 10 and -10 lie where the
        // count of digits changes.
        a.number = pick<long long>({INT_MIN, INT_MAX, 0, -1, 1, 9, 10, -10, 99999},
                                   [&] { return static_cast<int>(random_()); });
        break;
      case ArgType::kLong:
        a.number = pick<long long>({LONG_MIN, LONG_MAX, 0, -1, 1, 1000000, -40000},
                                   [&] { return static_cast<long>(wide()); });
        break;
      case ArgType::kLongLong:
        a.number = pick<long long>({LLONG_MIN, LLONG_MAX, 0, -1},
                                   [&] { return static_cast<long long>(wide()); });
        break;
      case ArgType::kString:
        a.text = text();
        break;
    }
    return a;
  }

  std::vector<Arg> make(const std::vector<ArgType>& types) {
    std::vector<Arg> args;
    for (ArgType t : types) args.push_back(make(t));
    return args;
  }

  // Lets a test draw its formats, lengths and choices from the same seeded sequence as the
  // arguments.
  std::mt19937& random() { return random_; }

 private:
  unsigned long long wide() {
    // The first half is widened before the shift, as a shift by 32 is undefined on a 32-bit type.
    return (static_cast<unsigned long long>(random_()) << 32) | random_();
  }

  // One of the edge values half the time, a random one otherwise.
  template <class T, class F>
  T pick(std::initializer_list<T> edges, F other) {
    // The list must not be empty, because its size is the divisor here.
    if (random_() % 2 == 0) return *(edges.begin() + random_() % edges.size());
    return static_cast<T>(other());
  }

  std::string text() {
    switch (random_() % 6) {
      case 0:
        return "";
      case 1:
        // One to 300 letters, so many of these overflow the 128 bytes of a message text and test
        // the cut.
        return std::string(1 + random_() % 300, static_cast<char>('a' + random_() % 26));
      case 2:
        return "Fifteen-letters";  // a name that fills its field
      case 3:
        // Must come out as it stands. If a finished text were used as a format again, these signs
        // would ask for arguments that nobody passed.
        return "%s %d %%";  // a text that looks like a format
      default: {
        std::string s;
        std::size_t n = random_() % 40;
        // The values run from 1 to 255. A zero byte would end the C string early, and the text
        // said would be shorter than the one drawn.
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(1 + random_() % 255);
        return s;  // control, high and plain bytes, never a zero byte
      }
    }
  }

  std::mt19937 random_;
};

// Calls `f` with the arguments as the values of their C types (at most four).
template <class F, class... Done>
void call_with(const std::vector<Arg>& args, std::size_t i, F& f, Done... done) {
  // Each step moves one argument from the run-time list into the typed pack: an int 7 and a string
  // "x" become f(7, "x") after two steps. The compile-time limit of four ends the recursion;
  // without it the compiler would go on creating longer packs without end.
  if constexpr (sizeof...(Done) < 4) {
    if (i < args.size()) {
      const Arg& a = args[i];
      switch (a.type) {
        case ArgType::kInt:
          return call_with(args, i + 1, f, done..., static_cast<int>(a.number));
        case ArgType::kLong:
          return call_with(args, i + 1, f, done..., static_cast<long>(a.number));
        case ArgType::kLongLong:
          return call_with(args, i + 1, f, done..., a.number);
        case ArgType::kString:
          // The pointer reaches into args, which is held by reference all the way down and so
          // outlives the call of f.
          return call_with(args, i + 1, f, done..., a.text.c_str());
      }
    }
  }
  // With five arguments the recursion stops at four, and f is not called at all, rather than
  // called with too few.
  ASSERT_EQ(i, args.size()) << "more arguments than the test passes";
  f(done...);
}

// The clock text of a log line, checked for its shape ("HH:MM:SS").
std::string stamp_of(const std::string& line) {
  // In "- 12:34:56  text" the clock text is the eight characters from column 2. A line too short
  // for that gives an empty string, which fails the shape check.
  std::string t = line.size() >= 10 ? line.substr(2, 8) : "";
  bool shaped = t.size() == 8 && t[2] == ':' && t[5] == ':';
  for (std::size_t i : {0, 1, 3, 4, 6, 7}) shaped = shaped && t[i] >= '0' && t[i] <= '9';
  // The message in brackets goes into the expected log in place of a time, so the comparison fails
  // and shows the offending line.
  return shaped ? t : "(no clock text in: " + line + ")";
}

// One call of a message: how it is said, and the arguments the reference
// formats the message's row with.
struct Said {
  // The two sides may differ in form: an order message is said with the code 'S', while its row is
  // formatted with the word "send".
  std::function<void()> say;
  std::vector<Arg> reference;
};

// Says the calls of `row` and compares the console and the log with what the
// reference makes of the row, each log line with the clock text it carries.
void expect_as_reference(const MessageRowView& row, const std::vector<Said>& calls,
                         const std::function<std::string()>& console,
                         const std::function<std::vector<std::string>()>& log_lines) {
  std::string expected_console;
  std::vector<std::string> expected_logs;
  for (const Said& call : calls) {
    call.say();
    // Runs at once inside call_with, so the expected lines gather in the order in which the
    // messages were said.
    auto reference = [&](auto... values) {
      // The time is left empty here, because the second in which the message will be logged is not
      // known. It is filled in below from the real line.
      ReferenceLines lines = reference_lines(row, "", values...);
      expected_console += lines.console;
      expected_logs.push_back(lines.log);
    };
    call_with(call.reference, 0, reference);
  }
  // Read once after all calls, so progress lines that waited are compared together with those that
  // went out on their own.
  EXPECT_EQ(console(), expected_console);
  std::vector<std::string> got = log_lines();
  std::string logged;
  std::string expected_log;
  std::size_t at = 0;
  for (const std::string& line : got) logged += line + "\n";
  for (const std::string& line : expected_logs) {
    // A row that is not logged gives an empty line and must not use up one of the real log lines,
    // or all later times would be matched to the wrong line.
    if (line.empty()) continue;
    std::string stamp = at < got.size() ? stamp_of(got[at++]) : "(missing)";
    // The time goes in behind the prefix and its blank: "-   Moving fleet 7" becomes "- 12:34:56
    // Moving fleet 7". A surplus real line has no partner here and makes the comparison fail.
    expected_log += line.substr(0, 2) + stamp + line.substr(2);
  }
  EXPECT_EQ(logged, expected_log);
}

TEST_F(MsgTest, EveryRowSaysWhatPrintfMakesOfItsTexts) {
  Arguments make(20261222);
  // Guards the loop below, which would pass without a check if the table were empty.
  ASSERT_GT(msg_row_count(), 50u);
  for (std::size_t index = 0; index < msg_row_count(); ++index) {
    MessageRowView row = msg_row(index);
    SCOPED_TRACE("row " + std::to_string(index) + ": " + row.format);
    std::vector<ArgType> types = conversions(row.format);
    std::vector<Said> calls;
    for (int call = 0; call < 40; ++call) {
      std::vector<Arg> args = make.make(types);
      // The arguments are copied into the call, because it is made only after this loop has ended
      // and the local list is gone.
      calls.push_back({[index, args] {
                         auto say = [&](auto... values) { msg_say(index, values...); };
                         call_with(args, 0, say);
                       },
                       args});
    }
    expect_as_reference(row, calls, [this] { return console(); }, [this] { return log_lines(); });
  }
}

// The progress messages, said thousands of times a run, go their own way to
// the console and the log; they too say what printf makes of their rows.
TEST_F(MsgTest, ProgressMessagesSayWhatPrintfMakesOfTheirRows) {
  auto row_of = [](const std::string& format) {
    for (std::size_t i = 0; i < msg_row_count(); ++i) {
      if (format == msg_row(i).format) return msg_row(i);
    }
    ADD_FAILURE() << "no row " << format;
    // A failure does not end the lambda, which still has to return a row; the test is already
    // marked as failed.
    return msg_row(0);
  };
  static const char kCodes[] = {'J', 'S', 'P', 'F', 'M', 'W', 'R', 'j', 'x', '\0'};
  // Goes with kCodes index by index. The last three codes have no order of their own and share the
  // word "unknown".
  static const char* const kWords[] = {"join", "send",  "planets", "fleets", "map",
                                       "write", "resign", "unknown", "unknown", "unknown"};
  static_assert(sizeof kCodes == sizeof kWords / sizeof kWords[0]);
  Arguments make(31337);
  // The format finds the row of the message, and the call draws one set of arguments and returns
  // both the message and what its row is formatted with.
  struct Hot {
    const char* format;
    std::function<Said(Arguments&)> call;
  };
  const Hot cases[] = {
      {". Creating planet %ld of %ld ...\r",
       [](Arguments& a) {
         Arg n = a.make(ArgType::kLong);
         Arg total = a.make(ArgType::kLong);
         return Said{[=] { msg_creating_planet(static_cast<long>(n.number),
                                               static_cast<long>(total.number)); },
                     {n, total}};
       }},
      {"Moving fleet %ld",
       [](Arguments& a) {
         Arg n = a.make(ArgType::kLong);
         return Said{[=] { msg_moving_fleet(static_cast<long>(n.number)); }, {n}};
       }},
      {"Processing %s order",
       [](Arguments& a) {
         std::size_t k = a.random()() % sizeof kCodes;
         return Said{[=] { msg_processing_order(kCodes[k]); },
                     {Arg{ArgType::kString, 0, kWords[k]}}};
       }},
      {". Processing production for %s ...%15s\r",
       [](Arguments& a) {
         Arg planet = a.make(ArgType::kString);
         // The row has a second conversion, "%15s", which makes the 15 trailing blanks out of an
         // empty string. The message takes only the planet, so the empty string is given to the
         // reference alone.
         return Said{[=] { msg_processing_production(planet.text.c_str()); },
                     {planet, Arg{ArgType::kString, 0, ""}}};
       }},
  };
  for (const Hot& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<Said> calls;
    for (int i = 0; i < 200; ++i) calls.push_back(c.call(make));
    expect_as_reference(row_of(c.format), calls, [this] { return console(); },
                        [this] { return log_lines(); });
  }
}

// A format made of random pieces: literals, the conversions the messages use
// with and without widths, and ones they leave to printf.
std::string random_format(std::mt19937& random) {
  static const char* const kPieces[] = {
      "%s", "%-5s", "%12s", "%-72s", "%d", "%ld", "%lld", "%7d", "%-9ld", "%%",
      "%x", "%.3s", "%05d", "%+d", "abc", " ", "\r", "\n", "...", "-"};
  std::string f;
  int conversions_left = 4;
  std::size_t n = random() % 8;
  for (std::size_t i = 0; i < n; ++i) {
    std::string piece = kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
    bool takes = piece[0] == '%' && piece != "%%";
    // A fifth conversion is left out, since call_with passes four arguments at most; "%%" takes
    // none and is always let through.
    if (takes && conversions_left == 0) continue;
    if (takes) --conversions_left;
    f += piece;
  }
  return f;
}

TEST_F(MsgTest, RandomFormatsWithWidthsAndCutsAsVsnprintf) {
  Arguments make(77);
  for (int round = 0; round < 3000; ++round) {
    std::string format = random_format(make.random());
    // From 1 to 140 bytes, so cuts fall in the middle of numbers and padding too. With 1 there is
    // room for the closing zero only.
    std::size_t cap = 1 + make.random()() % 140;
    std::vector<Arg> args = make.make(conversions(format.c_str()));
    SCOPED_TRACE("format \"" + format + "\", cap " + std::to_string(cap));
    // Eight bytes beyond the given size are filled with a mark. Both buffers are compared whole,
    // so a write past the size shows even when the text itself is right.
    std::vector<char> fast(cap + 8, '#');
    std::vector<char> slow(cap + 8, '#');
    std::size_t length = 0;
    auto mine = [&](auto... values) {
      length = msg_format(fast.data(), cap, format.c_str(), values...);
    };
    auto printf_made = [&](auto... values) {
      reference_text(slow.data(), cap, format.c_str(), values...);
    };
    call_with(args, 0, mine);
    call_with(args, 0, printf_made);
    ASSERT_EQ(std::string(fast.begin(), fast.end()), std::string(slow.begin(), slow.end()));
    // The length returned is that of the text after the cut, not the full length that vsnprintf
    // would report.
    EXPECT_EQ(length, std::strlen(slow.data()));
  }
}

}  // namespace
