// Tests of the command line parser: command words, "?", -path against the
// environment, the ten extra slots and the error cases.
#include "host/command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One command line with its environment and everything command_parse must give for it; CommandTest
// runs its single test body once for each.
struct Case {
  const char* name;
  // An absent value and an empty one differ: {} removes the variable, while {""} sets it to an
  // empty string.
  std::optional<std::string> env;  // CORVANTH, unset when empty
  std::vector<std::string> args;   // after the program name
  int code;
  std::string path;
  // The expected first slots in order; the slots after them must be null.
  std::vector<std::string> extra;
};

// Shown in failure messages instead of the object's bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Gives "a1" to "a" plus n, after `first` if there is one: numbered(10, "turn") has 11 strings,
// the command word and ten extras.
std::vector<std::string> numbered(int n, const char* first = nullptr) {
  std::vector<std::string> v;
  if (first != nullptr) v.push_back(first);
  for (int i = 1; i <= n; ++i) v.push_back("a" + std::to_string(i));
  return v;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string k71(70, 'p');  // with its '/' 71 characters: the longest path
// With its '/' 72 characters, one more than the parser accepts.
const std::string k72(71, 'p');

// GoogleTest builds the test's name from this, so each case name must be unique and use only
// letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

// The tests change the process environment, so the fixture saves CORVANTH before each one and puts
// it back, or removes it if it was not set.
class CommandTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const char* old = std::getenv("CORVANTH");
    // The text is copied because the pointer from getenv may not survive a later setenv or
    // unsetenv.
    if (old != nullptr) saved_ = old;
  }
  void TearDown() override {
    if (saved_) {
      setenv("CORVANTH", saved_->c_str(), 1);
    } else {
      unsetenv("CORVANTH");
    }
  }
  std::optional<std::string> saved_;
};

TEST_P(CommandTest, Parses) {
  const Case& c = GetParam();
  if (c.env) {
    setenv("CORVANTH", c.env->c_str(), 1);
  } else {
    unsetenv("CORVANTH");
  }
  std::vector<const char*> argv{"corvanth"};
  // The pointers borrow from the case's strings, which outlive the call. No null follows the last
  // one, so the parser has to go by the count.
  for (const std::string& a : c.args) argv.push_back(a.c_str());
  char path[COMMAND_PATH_SIZE];
  // With no terminator in the buffer, an expected empty path passes only if the parser writes one,
  // on its error codes too.
  std::memset(path, 'x', sizeof path);
  const char* extra[COMMAND_EXTRA_SLOTS];
  // A non-null start value makes the null checks below prove that the parser clears the slots it
  // does not fill.
  for (const char*& e : extra) e = "stale";

  EXPECT_EQ(command_parse(path, extra, static_cast<int>(argv.size()), argv.data()), c.code);
  EXPECT_EQ(std::string(path), c.path);
  for (int i = 0; i < COMMAND_EXTRA_SLOTS; ++i) {
    SCOPED_TRACE(i);
    if (i < static_cast<int>(c.extra.size())) {
      // Stops before a std::string would be built from a null pointer.
      ASSERT_NE(extra[i], nullptr);
      EXPECT_EQ(std::string(extra[i]), c.extra[static_cast<std::size_t>(i)]);
    } else {
      EXPECT_EQ(extra[i], nullptr);
    }
  }
}

// The cases fix which argument wins. The last -path replaces earlier ones and the environment, and
// only the path left at the end is checked for length, so a long one replaced by "ok/" does no
// harm. A bad path beats help and leaves the path empty. Between "?" and an eleventh extra the
// later one decides: eleven extras and then "?" give CMD_HELP, the reverse CMD_ERROR, with the
// first ten extras kept both times.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTest,
    ::testing::Values(
        Case{"nothing", {}, {}, CMD_NONE, "", {}},
        Case{"create", {}, {"create"}, CMD_CREATE, "", {}},
        Case{"create_capitals", {}, {"CREATE"}, CMD_CREATE, "", {}},
        Case{"turn_mixed_case", {}, {"tUrN", "-game", "Alpha"}, CMD_TURN, "", {"-game", "Alpha"}},
        Case{"help", {}, {"?"}, CMD_HELP, "", {}},
        Case{"help_then_create", {}, {"?", "create"}, CMD_HELP, "", {"create"}},
        Case{"create_then_help", {}, {"create", "?"}, CMD_HELP, "", {}},
        Case{"help_after_game", {}, {"turn", "-game", "?"}, CMD_HELP, "", {"-game"}},
        Case{"second_word_is_extra", {}, {"turn", "create"}, CMD_TURN, "", {"create"}},
        Case{"game_then_path",
             {},
             {"turn", "-game", "-path", "x/", "y"},
             CMD_TURN,
             "x/",
             {"-game", "y"}},
        Case{
            "path_any_case", {}, {"-PaTh", "c:\\games\\", "create"}, CMD_CREATE, "c:\\games\\", {}},
        Case{"path_takes_a_question_mark", {}, {"-path", "?"}, CMD_NONE, "?", {}},
        Case{"path_last", {}, {"create", "-path"}, CMD_ERROR, "", {}},
        Case{"path_last_keeps_earlier_path",
             {"env/"},
             {"-path", "a/", "-path"},
             CMD_ERROR,
             "a/",
             {}},
        Case{"environment", {"env/"}, {"turn"}, CMD_TURN, "env/", {}},
        Case{"empty_environment", {""}, {"turn"}, CMD_TURN, "", {}},
        Case{"path_beats_environment", {"env/"}, {"-path", "p/", "turn"}, CMD_TURN, "p/", {}},
        Case{"second_path_counts", {}, {"-path", "a/", "-path", "b/"}, CMD_NONE, "b/", {}},
        Case{"ten_extras", {}, numbered(10, "turn"), CMD_TURN, "", numbered(10)},
        Case{"eleven_extras", {}, numbered(11, "turn"), CMD_ERROR, "", numbered(10)},
        Case{"help_after_eleven_extras",
             {},
             joined(numbered(11), {"?"}),
             CMD_HELP,
             "",
             numbered(10)},
        Case{"eleven_extras_after_help", {}, numbered(11, "?"), CMD_ERROR, "", numbered(10)},
        Case{"longest_path", {}, {"-path", k71 + "/", "?"}, CMD_HELP, k71 + "/", {}},
        Case{"path_too_long", {}, {"-path", k72 + "/", "turn"}, CMD_BAD_PATH, "", {}},
        Case{"path_too_long_beats_help", {}, {"?", "-path", k72 + "/"}, CMD_BAD_PATH, "", {}},
        Case{"environment_too_long", {k72 + "/"}, {"create"}, CMD_BAD_PATH, "", {}},
        Case{"environment_too_long_replaced",
             {k72 + "/"},
             {"-path", "ok/", "create"},
             CMD_CREATE,
             "ok/",
             {}},
        Case{"long_path_replaced_later",
             {},
             {"-path", k72 + "/", "-path", "ok/"},
             CMD_NONE,
             "ok/",
             {}}),
    case_name);

}  // namespace
