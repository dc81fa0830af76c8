// End-to-end test of the installation: cmake --install into a scratch prefix,
// then the example front end built against the installed CMake package, and
// a program built with the flags of the pkg-config file.
#include <gtest/gtest.h>

#if defined(CORVANTH_CMAKE_COMMAND) && defined(CORVANTH_BUILD_DIR)

#include <string>
#include <vector>

#include "support/samples.h"
#include "support/testfs.h"

namespace {

// Runs a command line through the shell; the output is kept for messages.
ProgramRun shell(const std::string& command, const std::string& cwd = "") {
  return run_program("/bin/sh", {"-c", command}, cwd);
}

std::string quoted(const std::string& s) {
  return "'" + s + "'";
}

// Installs the build tree into a fresh prefix.
void install_into(const std::string& prefix) {
  ProgramRun run = run_program(CORVANTH_CMAKE_COMMAND,
                               {"--install", CORVANTH_BUILD_DIR, "--prefix", prefix}, "");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

TEST(InstallTest, InstallsTheProgramsLibraryHeadersPackageAndManPages) {
  TempDir scratch;
  const std::string prefix = scratch.file("prefix");
  ASSERT_NO_FATAL_FAILURE(install_into(prefix));
  for (const char* file : {
           "bin/corvanth",
           "lib/libcorvanth.a",
           "include/corvanth/exchange/orders.h",
           "include/corvanth/exchange/report.h",
           "include/corvanth/services/config.h",
           "include/corvanth/services/gamlst.h",
           "include/corvanth/util/name.h",
           "include/corvanth/util/location.h",
           "lib/cmake/Corvanth/CorvanthConfig.cmake",
           "lib/cmake/Corvanth/CorvanthConfigVersion.cmake",
           "lib/pkgconfig/corvanth.pc",
           "share/man/man1/corvanth.1",
           "share/man/man1/corvanth-orders.1",
           "share/man/man1/corvanth-report.1",
           "share/man/man7/corvanth-rules.7",
           "share/doc/corvanth/exchange-format.md",
           "share/doc/corvanth/table-format.md",
           "share/doc/corvanth/text-files.md",
           "include/corvanth/util/package_version.h",
       }) {
    EXPECT_TRUE(file_present(prefix + "/" + file)) << file;
  }
  // The installed documents point to each other and to installed headers,
  // not into a source tree.
  for (const char* doc : {"exchange-format.md", "table-format.md", "text-files.md"}) {
    const std::string text = read_file(prefix + "/share/doc/corvanth/" + doc);
    EXPECT_EQ(text.find("src/"), std::string::npos) << doc;
    EXPECT_EQ(text.find("FORMAT.md"), std::string::npos) << doc;
  }
  EXPECT_FALSE(file_present(prefix + "/include/corvanth/util/file.h"))
      << "the file layer, with its test-only fault injection, stays inside";
#ifdef CORVANTH_ORDERS_BIN
  EXPECT_TRUE(file_present(prefix + "/bin/corvanth-orders"));
  EXPECT_TRUE(file_present(prefix + "/bin/corvanth-report"));
#endif
  EXPECT_EQ(run_program(prefix + "/bin/corvanth", {"?"}, scratch.path()).status, 0);
}

TEST(InstallTest, ExampleFrontEndBuildsAgainstThePackageAndDoesItsJob) {
  TempDir scratch;
  const std::string prefix = scratch.file("prefix");
  ASSERT_NO_FATAL_FAILURE(install_into(prefix));
  const std::string build = scratch.file("build");
  ProgramRun configure = run_program(CORVANTH_CMAKE_COMMAND,
                                     {"-S", std::string(CORVANTH_SOURCE_DIR) + "/examples/frontend",
                                      "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix,
                                      "-DCMAKE_CXX_COMPILER=" + std::string(CORVANTH_CXX_COMPILER)},
                                     "");
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  ProgramRun compile = run_program(CORVANTH_CMAKE_COMMAND, {"--build", build}, "");
  ASSERT_EQ(compile.status, 0) << compile.out << compile.err;

  TempDir game;
  write_sample_report(game.prefix());
  ProgramRun run = run_program(build + "/corvanth-frontend", {game.path()}, "");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("to Orion: D\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("to player 17: J\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("to Vega: M with 3 entries\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("delivered 15 records\nwrote 3 orders\n"), std::string::npos) << run.out;
  EXPECT_FALSE(file_present(game.file("report.data"))) << "a delivered report is removed";
#ifdef CORVANTH_ORDERS_BIN
  ProgramRun list = run_program(prefix + "/bin/corvanth-orders", {"--list", game.path()}, "");
  EXPECT_EQ(list.status, 0) << list.err;
  const std::string orders =
      "join 42 Example\n"
      "planets Example\n"
      "write Example * \"Hello from the example front end\"\n";
  EXPECT_EQ(list.out, orders);
  // The next turn's orders replace the last turn's, which ran already.
  write_sample_report(game.prefix());
  ProgramRun next = run_program(build + "/corvanth-frontend", {game.path()}, "");
  ASSERT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(run_program(prefix + "/bin/corvanth-orders", {"--list", game.path()}, "").out, orders);
#endif
}

TEST(InstallTest, PkgConfigFlagsBuildAProgramOfEveryPublicHeader) {
  if (shell("command -v pkg-config").status != 0) GTEST_SKIP() << "pkg-config is not installed";
  TempDir scratch;
  const std::string prefix = scratch.file("prefix");
  ASSERT_NO_FATAL_FAILURE(install_into(prefix));
  write_file(scratch.file("all.cpp"),
             "#include \"exchange/orders.h\"\n"
             "#include \"exchange/report.h\"\n"
             "#include \"services/config.h\"\n"
             "#include \"services/gamlst.h\"\n"
             "#include \"util/location.h\"\n"
             "#include \"util/name.h\"\n"
             "#include \"util/result.h\"\n"
             "#include \"util/version.h\"\n"
             "#include <cstdio>\n"
             "int main(int, char** argv) {\n"
             "  config_init(argv[1]);\n"
             "  config_set_logfile(\"game.log\");\n"
             "  if (config_write(argv[1]) != RC_OK) return 1;\n"
             "  if (gamlst_add() != RC_OK) return 1;\n"
             "  gamlst_set_dir(\"games/alpha/\");\n"
             "  if (gamlst_write(argv[1]) != RC_OK) return 1;\n"
             "  std::printf(\"%s\\n\", kVersion);\n"
             "  return 0;\n"
             "}\n");
  // The prefix is moved after installing: the pkg-config file finds it from its own place.
  const std::string moved = scratch.file("moved");
  ASSERT_EQ(shell("mv " + quoted(prefix) + " " + quoted(moved)).status, 0);
  ProgramRun compile = shell("export PKG_CONFIG_PATH=" + quoted(moved + "/lib/pkgconfig") + "; " +
                                 quoted(CORVANTH_CXX_COMPILER) +
                                 " -std=c++17 -Wall -Werror all.cpp $(pkg-config --cflags --libs "
                                 "corvanth) -o all",
                             scratch.path());
  ASSERT_EQ(compile.status, 0) << compile.out << compile.err;
  ProgramRun run = run_program(scratch.file("all"), {scratch.prefix()}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Corvanth/386 1.01\n");
  EXPECT_NE(read_file(scratch.file("corvanth.data")).find("\nlogfile game.log\n"),
            std::string::npos);
  EXPECT_NE(read_file(scratch.file("gamelist.data")).find("\ngames/alpha/\n"), std::string::npos);
}

}  // namespace

#else

TEST(InstallTest, Skipped) {
  GTEST_SKIP() << "this build has no installation rules";
}

#endif
