// One release everywhere the package is named: the tools' --version, the
// manual pages' headers and the pkg-config file all say the project version
// that CMake configured, beside the host's own version string.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/testfs.h"
#include "util/package_version.h"
#include "util/version.h"

namespace {

// The words of a roff request line, double-quoted arguments as one word.
std::vector<std::string> request_words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) break;
    std::string w;
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) w += line[i];
      ++i;
    } else {
      for (; i < line.size() && line[i] != ' '; ++i) w += line[i];
    }
    words.push_back(w);
  }
  return words;
}

TEST(VersionTest, EveryManualPageHeaderNamesTheReleaseAndADate) {
  int pages = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(CORVANTH_SOURCE_DIR) + "/docs/man")) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::istringstream text(read_file(entry.path().string()));
    std::string line;
    std::vector<std::string> th;
    while (std::getline(text, line)) {
      if (line.rfind(".TH ", 0) == 0) {
        th = request_words(line);
        break;
      }
    }
    ASSERT_EQ(th.size(), 6u) << ".TH TITLE SECTION DATE SOURCE MANUAL";
    // The title and section are the file's name: corvanth-orders.1 is CORVANTH-ORDERS 1.
    std::string title = name.substr(0, name.rfind('.'));
    for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(th[1], title);
    EXPECT_EQ(th[2], name.substr(name.rfind('.') + 1));
    EXPECT_EQ(th[4], std::string("Corvanth ") + kPackageVersion);
    // A date as YYYY-MM-DD.
    ASSERT_EQ(th[3].size(), 10u) << th[3];
    EXPECT_EQ(th[3][4], '-');
    EXPECT_EQ(th[3][7], '-');
    ++pages;
  }
  EXPECT_GE(pages, 4) << "corvanth(1), corvanth-orders(1), corvanth-report(1), corvanth-rules(7)";
}

#ifdef CORVANTH_BUILD_DIR
TEST(VersionTest, PkgConfigFileSaysTheRelease) {
  const std::string pc = read_file(std::string(CORVANTH_BUILD_DIR) + "/corvanth.pc");
  EXPECT_NE(pc.find(std::string("\nVersion: ") + kPackageVersion + "\n"), std::string::npos) << pc;
}
#endif

#if defined(CORVANTH_ORDERS_BIN) && defined(CORVANTH_REPORT_BIN)
TEST(VersionTest, ToolsSayTheReleaseAndTheHostVersion) {
  const std::pair<const char*, const char*> tools[] = {{CORVANTH_ORDERS_BIN, "corvanth-orders"},
                                                       {CORVANTH_REPORT_BIN, "corvanth-report"}};
  for (const auto& [bin, name] : tools) {
    ProgramRun run = run_program(bin, {"--version"}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(name) + " " + kPackageVersion + " (" + kVersion + ")\n");
  }
}
#endif

}  // namespace
