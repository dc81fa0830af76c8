// The operator's documents agree with each other: every exit status that the
// README's table lists for the host is in corvanth(1)'s EXIT STATUS.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/testfs.h"

namespace {

// The statuses in the first column of the table under `heading`.
std::set<std::string> readme_statuses(const std::string& readme, const std::string& heading) {
  std::set<std::string> statuses;
  std::istringstream text(readme.substr(readme.find(heading)));
  std::string line;
  std::getline(text, line);
  bool in_table = false;
  while (std::getline(text, line)) {
    if (line.rfind("|", 0) != 0) {
      if (in_table) break;
      continue;
    }
    in_table = true;
    std::string cell = line.substr(1, line.find('|', 1) - 1);
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    if (!cell.empty() && cell.find_first_not_of("0123456789") == std::string::npos) {
      statuses.insert(cell);
    }
  }
  return statuses;
}

// The statuses of the man page's EXIT STATUS section: its ".B N" tags.
std::set<std::string> man_statuses(const std::string& page) {
  std::set<std::string> statuses;
  std::istringstream text(page.substr(page.find(".SH EXIT STATUS")));
  std::string line;
  std::getline(text, line);
  bool tag = false;
  while (std::getline(text, line) && line.rfind(".SH", 0) != 0) {
    if (tag && line.rfind(".B ", 0) == 0) statuses.insert(line.substr(3));
    tag = line == ".TP";
  }
  return statuses;
}

TEST(DocsTest, TheHostManualPageListsEveryExitStatusOfTheReadme) {
  const std::string source = CORVANTH_SOURCE_DIR;
  std::set<std::string> readme = readme_statuses(read_file(source + "/README.md"), "## Exit statuses");
  ASSERT_GE(readme.size(), 8u);
  readme.erase("99");  // the test-built host's alone
  const std::set<std::string> man = man_statuses(read_file(source + "/docs/man/corvanth.1"));
  for (const std::string& status : readme) EXPECT_TRUE(man.count(status)) << "status " << status;
}

}  // namespace
