// The programs when memory runs out: a turn, and the report tool, each run
// under ever larger limits of its address space (setrlimit RLIMIT_AS, as
// `ulimit -v` sets it).  Once a program gets far enough to run at all, it
// ends every run by itself: with its work done, or with status 9 and its
// out-of-memory message, never by a signal, and a turn never leaves its run
// lock behind.
#include <gtest/gtest.h>

#if defined(CORVANTH_ORDERS_BIN) && defined(CORVANTH_REPORT_BIN) && \
    !defined(CORVANTH_TEST_SANITIZED) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/game_fixture.h"
#include "support/testfs.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLoaderFailed = 127;  // the system could not even load the program

struct Limited {
  long kib;
  ProgramRun run;
  bool left_behind = false;  // what the run must remove was still there
};

// `program` with `args` under address-space limits from `from` KiB up,
// `step` KiB at a time, until a run ends with status 0; `prepare` runs
// before each, and `left_behind` after it.
std::vector<Limited> sweep(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd, long from, long step,
                           const std::function<void()>& prepare,
                           const std::function<bool()>& left_behind = [] { return false; }) {
  std::vector<Limited> runs;
  for (long kib = from; kib <= 256 * 1024; kib += step) {
    prepare();
    std::vector<std::string> all = {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                                    program};
    all.insert(all.end(), args.begin(), args.end());
    runs.push_back({kib, run_program("/bin/sh", all, cwd)});
    runs.back().left_behind = left_behind();
    if (runs.back().run.status == 0) break;
  }
  return runs;
}

// The runs from the first that ended by itself (the runtime could start and
// throw) on: each ends with 0 or with 9 and `message`, and some with 9.
// Below that the system or the runtime could not even start the program.
void expect_nine_or_done(const std::vector<Limited>& runs, const std::string& message,
                         const std::function<std::string(const ProgramRun&)>& said) {
  ASSERT_FALSE(runs.empty());
  ASSERT_EQ(runs.back().run.status, 0) << "no limit up to 256 MiB was enough";
  std::size_t from = 0;
  while (from < runs.size() &&
         (runs[from].run.status >= 128 || runs[from].run.status == kLoaderFailed)) {
    ++from;
  }
  int nines = 0;
  for (std::size_t i = from; i < runs.size(); ++i) {
    const Limited& l = runs[i];
    SCOPED_TRACE(std::to_string(l.kib) + " KiB");
    ASSERT_TRUE(l.run.status == 0 || l.run.status == 9)
        << "status " << l.run.status << "\n" << l.run.out << l.run.err;
    EXPECT_FALSE(l.left_behind);
    if (l.run.status == 9) {
      ++nines;
      EXPECT_NE(said(l.run).find(message), std::string::npos) << said(l.run);
    }
  }
  EXPECT_GT(nines, 0) << "no limit ran it out of memory";
}

void orders(const std::string& dir, const std::string& text) {
  ProgramRun r = run_program(CORVANTH_ORDERS_BIN, {"--replace", dir}, "", {}, text);
  ASSERT_EQ(r.status, 0) << r.err;
}

TEST(OutOfMemoryTest, ATurnEndsWithNineAndItsMessage) {
  HostFixture host;
  const std::string dir = host.add_game("vega", detail_text("Vega", {"planets 400", "xmin -40",
                                                                     "xmax 40", "ymin -40",
                                                                     "ymax 40"}));
  ASSERT_EQ(host.create("Vega").status, 0);
  orders(dir, "join 1 Vega\njoin 2 Orion\njoin 3 Cyan\n");
  ASSERT_EQ(host.run({"turn", "-game", "Vega"}).status, 0);
  fs::remove(dir + "report.data");
  std::string lists;
  for (int i = 0; i < 40; ++i) lists += "planets Vega\nfleets Orion\nwrite Cyan * \"news\"\n";
  orders(dir, lists);
  const std::string saved = host.root() + "/saved";
  fs::copy(dir, saved, fs::copy_options::recursive);
  const std::string lock = host.config() + "corvanth.sem";
  auto fresh = [&] {
    // A run the runtime could not start may leave its lock; the sweep goes on.
    fs::remove(lock);
    fs::remove_all(dir);
    fs::copy(saved, dir, fs::copy_options::recursive);
  };
  std::vector<Limited> runs =
      sweep(CORVANTH_BIN, {"turn", "-path", host.config(), "-game", "Vega"}, host.root(), 2048, 32,
            fresh,
            [&] { return fs::exists(lock); });
  expect_nine_or_done(runs, "! Out of memory processing turn",
                      [](const ProgramRun& r) { return r.out; });
}

TEST(OutOfMemoryTest, TheReportToolEndsWithNineAndSaysSo) {
  TempDir game;
  // Planet lists of many entries, which the text shows as tables.
  std::string report = std::string("CRV100R") + '\0';
  for (int r = 0; r < 20; ++r) {
    report += 'P';
    report += std::string("Vega") + std::string(12, '\0');
    for (int e = 0; e < 3000; ++e) {
      std::string name = "P" + std::to_string(e);
      report += name + std::string(16 - name.size(), '\0');
      report += std::string("\x01\x00\x02\x00\x03\x00\x04\x00\x00\x00", 10);
    }
    report += ' ';
  }
  write_file(game.file("report.data"), report);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{game.path()}, std::vector<std::string>{"--json", game.path()}}) {
    SCOPED_TRACE(args.front());
    std::vector<Limited> runs = sweep(CORVANTH_REPORT_BIN, args, game.path(), 4096, 64, [] {});
    expect_nine_or_done(runs, "out of memory",
                        [](const ProgramRun& r) { return r.err; });
  }
}

}  // namespace

#else

TEST(OutOfMemoryTest, Skipped) {
  GTEST_SKIP() << "needs the tools, and a build without sanitizers (they reserve address space)";
}

#endif
