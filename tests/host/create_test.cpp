// Tests of the create command's planet step when the galaxy cannot be stored:
// the failure is shown, the step stops, and no position map is left.
#include "host/create.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/detail.h"
#include "services/msg.h"
#include "support/nomem.h"
#include "support/testfs.h"
#include "util/file.h"
#include "util/name.h"
#include "support/fault_switch.h"

namespace {

class CreatePlanetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = open_memstream(&buf_, &len_);
    ASSERT_NE(out_, nullptr);
    msg_set_console(out_);
    name_set(detail_.name, "Test");
    detail_.planets = 5;
    detail_.xmin = detail_.ymin = -20;
    detail_.xmax = detail_.ymax = 20;
  }
  void TearDown() override {
    file_fault_set(0);
    msg_set_console(nullptr);
    std::fclose(out_);
    std::free(buf_);
  }
  // The console bytes written since the last call.
  std::string console() {
    msg_flush();
    std::fflush(out_);
    std::string s(buf_ + taken_, len_ - taken_);
    taken_ = len_;
    return s;
  }
  // The console of a step that stopped at planet `n` with `error`.
  std::string stopped(int n, const std::string& error) const {
    std::string out = "+ File " + prefix_ + "planet.data created successfully\n";
    for (int i = 1; i <= n; ++i) out += ". Creating planet " + std::to_string(i) + " of 5 ...\r";
    return out + "! " + error + "\n";
  }

  TempDir dir_;
  std::string prefix_ = dir_.prefix();
  detail detail_{};
  std::FILE* out_ = nullptr;
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::size_t taken_ = 0;
};

TEST_F(CreatePlanetsTest, CompleteStepMakesEveryPlanet) {
  EXPECT_EQ(create_planets(&detail_, prefix_.c_str()), 0);
  EXPECT_EQ(read_file(dir_.file("planet.data")).size(), 8u + 44 * 5);
  EXPECT_FALSE(file_present(dir_.file("pos.temp")));
}

// Writes 1 to 3 are the magics of the map and the planet pair; from the 4th
// on the planets are stored (the record, the index entry, the sorting of the
// index; the map of their locations is kept in memory), at least 13 writes
// for the 5 planets.
TEST_F(CreatePlanetsTest, FailedWriteOfAPlanetStopsTheStep) {
  for (long nth : {4L, 5L, 6L, 9L, 13L}) {
    SCOPED_TRACE(nth);
    TempDir dir;
    file_fault_set(nth);
    int rc = create_planets(&detail_, dir.prefix().c_str());
    file_fault_set(0);
    EXPECT_NE(rc, 0);
    std::string text = console();
    std::string error = "! Bad return code " + std::to_string(rc) + " from galaxy_make_planet\n";
    ASSERT_GE(text.size(), error.size());
    EXPECT_EQ(text.substr(text.size() - error.size()), error);
    EXPECT_EQ(text.find("planets created"), std::string::npos);
    EXPECT_FALSE(file_present(dir.file("pos.temp")));
  }
}

TEST_F(CreatePlanetsTest, FirstPlanetWriteFailingStopsAtPlanetOne) {
  file_fault_set(4);
  EXPECT_EQ(create_planets(&detail_, prefix_.c_str()), 3);
  EXPECT_EQ(console(), stopped(1, "Bad return code 3 from galaxy_make_planet"));
  EXPECT_FALSE(file_present(dir_.file("pos.temp")));
}

TEST_F(CreatePlanetsTest, NoMemoryForAPlanetStopsTheStep) {
  {
    NomemGuard fail(1);
    EXPECT_EQ(create_planets(&detail_, prefix_.c_str()), 9);
  }
  EXPECT_EQ(console(), stopped(1, "Out of memory creating planets"));
  EXPECT_EQ(read_file(dir_.file("planet.data")).size(), 8u);
  EXPECT_FALSE(file_present(dir_.file("pos.temp")));
}

// A disk that fills up: the planets go to the file layer, which writes them
// back when the pair is closed, and that fails.  The step fails with the
// close's message instead of claiming the planets were created.
TEST_F(CreatePlanetsTest, FullDiskShowsAtTheCloseAndFailsTheStep) {
  TempDir game;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);  // the console, which no file limit touches
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
    std::FILE* out = ::fdopen(pipe_fds[1], "w");
    rlimit lim{8 + 44 * 2, 8 + 44 * 2};  // room for the magic and two planets
    if (out == nullptr || ::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(98);
    msg_set_console(out);
    int rc = create_planets(&detail_, game.prefix().c_str());
    std::fclose(out);
    _exit(rc);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const std::string tail = ". Creating planet 5 of 5 ...\r! Bad return code 3 from planet_close\n";
  ASSERT_GE(text.size(), tail.size()) << text;
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.find("planets created"), std::string::npos);
  EXPECT_FALSE(file_present(game.file("pos.temp")));
}

}  // namespace
