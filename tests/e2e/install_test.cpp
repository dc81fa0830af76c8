// End-to-end test of the installation: cmake --install into a scratch prefix,
// then the example front ends built against the installed CMake package (C++
// on the static library, C on the shared one) and programs built with the
// flags of the pkg-config files; the Python front end, on the shared library
// through ctypes, plays a whole game and reads every report as
// corvanth-report --json does.
#include <gtest/gtest.h>

#if defined(CORVANTH_CMAKE_COMMAND) && defined(CORVANTH_BUILD_DIR)

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/game_fixture.h"
#include "support/samples.h"
#include "support/testfs.h"

namespace {

// Runs a command line through the shell; the output is kept for messages.
ProgramRun shell(const std::string& command, const std::string& cwd = "") {
  // Going through the shell gives the tests command substitution, exports and &&, which a direct
  // start of a program lacks.
  return run_program("/bin/sh", {"-c", command}, cwd);
}

std::string quoted(const std::string& s) {
  // Single quotes keep spaces and dollar signs literal, so a b becomes 'a b'. The string itself
  // must hold no single quote, which would end the quoting early.
  return "'" + s + "'";
}

// Installs the build tree into a fresh prefix.
void install_into(const std::string& prefix) {
  ProgramRun run = run_program(CORVANTH_CMAKE_COMMAND,
                               {"--install", CORVANTH_BUILD_DIR, "--prefix", prefix}, "");
  // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore wrap
  // the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a prefix that was never filled.
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

// Configures and builds examples/<example> against the installed `prefix`.
void build_example(const std::string& example, const std::string& prefix,
                   const std::string& build, const std::string& flag) {
  // The arguments go to cmake without a shell, so a flag with spaces, such as a list of compiler
  // warnings, arrives as one argument. CMAKE_PREFIX_PATH is what leads the example to the package
  // in the scratch prefix.
  ProgramRun configure = run_program(CORVANTH_CMAKE_COMMAND,
                                     {"-S", std::string(CORVANTH_SOURCE_DIR) + "/examples/" + example,
                                      "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix, flag},
                                     "");
  // The build step needs the directory that configuring prepares, so a failure here has to end the
  // helper with the configure output as the message.
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  ProgramRun compile = run_program(CORVANTH_CMAKE_COMMAND, {"--build", build}, "");
  ASSERT_EQ(compile.status, 0) << compile.out << compile.err;
}

TEST(InstallTest, InstallsTheProgramsLibraryHeadersPackageAndManPages) {
  TempDir scratch;
  const std::string prefix = scratch.file("prefix");
  ASSERT_NO_FATAL_FAILURE(install_into(prefix));
  for (const char* file : {
           "bin/corvanth",
           "lib/libcorvanth.a",
           "lib/libcorvanth.so.1.0.1",
           "lib/libcorvanth.so.1",
           "lib/libcorvanth.so",
           "include/corvanth/corvanth.h",
           "lib/pkgconfig/corvanth-c.pc",
           "share/doc/corvanth/frontend-guide.md",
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
           "share/man/man1/corvanth-admin.1",
           "share/man/man7/corvanth-rules.7",
           "share/doc/corvanth/exchange-format.md",
           "share/doc/corvanth/table-format.md",
           "share/doc/corvanth/text-files.md",
           "include/corvanth/util/package_version.h",
           // The example front ends that the guide walks through.
           "share/doc/corvanth/examples/frontend/CMakeLists.txt",
           "share/doc/corvanth/examples/frontend/main.cpp",
           "share/doc/corvanth/examples/frontend-c/CMakeLists.txt",
           "share/doc/corvanth/examples/frontend-c/main.c",
           "share/doc/corvanth/examples/frontend-python/corvanth.py",
           "share/doc/corvanth/examples/frontend-python/frontend.py",
           "share/doc/corvanth/examples/demo/games/vega/detail.data",
       }) {
    EXPECT_TRUE(file_present(prefix + "/" + file)) << file;
  }
  EXPECT_EQ(::access((prefix + "/share/doc/corvanth/examples/frontend-python/frontend.py").c_str(),
                     X_OK),
            0)
      << "frontend.py stays a program";
  // The installed documents point to each other and to installed headers,
  // not into a source tree.
  for (const char* doc : {"exchange-format.md", "table-format.md", "text-files.md"}) {
    const std::string text = read_file(prefix + "/share/doc/corvanth/" + doc);
    EXPECT_EQ(text.find("src/"), std::string::npos) << doc;
    EXPECT_EQ(text.find("FORMAT.md"), std::string::npos) << doc;
  }
  // The soname carries the major version; the library exports the C interface only.
  ProgramRun soname = shell("objdump -p " + quoted(prefix + "/lib/libcorvanth.so.1.0.1"));
  if (soname.status == 0) {
    EXPECT_NE(soname.out.find("SONAME               libcorvanth.so.1\n"), std::string::npos)
        << soname.out;
  }
  ProgramRun symbols = shell("nm -D --defined-only " + quoted(prefix + "/lib/libcorvanth.so.1"));
  if (symbols.status == 0) {
    std::size_t exported = 0;
    for (std::size_t at = 0; (at = symbols.out.find('\n', at)) != std::string::npos; ++at) {
      ++exported;
    }
    EXPECT_NE(symbols.out.find(" T corvanth_report_open"), std::string::npos) << symbols.out;
    EXPECT_EQ(symbols.out.find(" T _Z"), std::string::npos) << "no C++ symbol: " << symbols.out;
    EXPECT_GT(exported, 50u);
  }
  EXPECT_FALSE(file_present(prefix + "/include/corvanth/util/file.h"))
      << "the file layer, with its table of system calls, stays inside";
  // No environment variable reaches a fault switch in what is installed; only
  // the test-built corvanth_faulty has one.
  for (const char* file : {"bin/corvanth", "lib/libcorvanth.a", "bin/corvanth-admin"}) {
    if (!file_present(prefix + "/" + file)) continue;
    std::string bytes = read_file(prefix + "/" + file);
    EXPECT_EQ(bytes.find("CORVANTH_FAULT"), std::string::npos) << file;
    EXPECT_EQ(bytes.find("file_fault_set"), std::string::npos) << file;
  }
#ifdef CORVANTH_ORDERS_BIN
  EXPECT_TRUE(file_present(prefix + "/bin/corvanth-orders"));
  EXPECT_TRUE(file_present(prefix + "/bin/corvanth-report"));
  EXPECT_TRUE(file_present(prefix + "/bin/corvanth-admin"));
  EXPECT_FALSE(file_present(prefix + "/bin/corvanth_faulty")) << "a test program";
#endif
  EXPECT_EQ(run_program(prefix + "/bin/corvanth", {"?"}, scratch.path()).status, 0);
}

TEST(InstallTest, ExampleFrontEndBuildsAgainstThePackageAndDoesItsJob) {
  TempDir scratch;
  const std::string prefix = scratch.file("prefix");
  ASSERT_NO_FATAL_FAILURE(install_into(prefix));
  const std::string build = scratch.file("build");
  ASSERT_NO_FATAL_FAILURE(build_example(
      "frontend", prefix, build, "-DCMAKE_CXX_COMPILER=" + std::string(CORVANTH_CXX_COMPILER)));

  // The game has a directory of its own, apart from the prefix and the build, so the files checked
  // below can only come from the sample report and the front end.
  TempDir game;
  write_sample_report(game.prefix());
  ProgramRun run = run_program(build + "/corvanth-frontend", {game.path()}, "");
  // Fatal, because the output and the files checked below mean nothing after a failed run.
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("to Orion: D\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("to player 17: J\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("to Vega: M with 3 entries\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("delivered 15 records\nwrote 3 orders\n"), std::string::npos) << run.out;
  EXPECT_FALSE(file_present(game.file("report.data"))) << "a delivered report is removed";
#ifdef CORVANTH_ORDERS_BIN
  // The orders are read back with the installed corvanth-orders, so the file written by the
  // example is checked by a second program and not by the example's own account.
  ProgramRun list = run_program(prefix + "/bin/corvanth-orders", {"--list", game.path()}, "");
  EXPECT_EQ(list.status, 0) << list.err;
  const std::string orders =
      "join 42 Example\n"
      "planets Example\n"
      "write Example * \"Hello from the example front end\"\n";
  EXPECT_EQ(list.out, orders);
  // The next turn's orders replace the last turn's, which ran already.
  write_sample_report(game.prefix());
  // The first run removed the report, so a new one is written before this run. The list must again
  // have three lines; appending would give six.
  ProgramRun next = run_program(build + "/corvanth-frontend", {game.path()}, "");
  ASSERT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(run_program(prefix + "/bin/corvanth-orders", {"--list", game.path()}, "").out, orders);
#endif
}

TEST(InstallTest, PkgConfigFlagsBuildAProgramOfEveryPublicHeader) {
  // GTEST_SKIP returns from the test body, so nothing is installed on a machine without
  // pkg-config.
  if (shell("command -v pkg-config").status != 0) GTEST_SKIP() << "pkg-config is not installed";
  TempDir scratch;
  const std::string prefix = scratch.file("prefix");
  ASSERT_NO_FATAL_FAILURE(install_into(prefix));
  // The headers are named without a corvanth/ in front, so this compiles only if the flags point
  // into include/corvanth itself. The calls to config, gamlst and the version text make the linker
  // need the library too, not just the headers.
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
  // PKG_CONFIG_PATH is exported in a command of its own because the shell expands $(pkg-config
  // ...) before an assignment placed in front of the compiler would take effect. The plain names
  // all.cpp and all resolve in the scratch directory given as working directory.
  ProgramRun compile = shell("export PKG_CONFIG_PATH=" + quoted(moved + "/lib/pkgconfig") + "; " +
                                 quoted(CORVANTH_CXX_COMPILER) +
                                 " -std=c++17 -Wall -Werror all.cpp $(pkg-config --cflags --libs "
                                 "corvanth) -o all",
                             scratch.path());
  ASSERT_EQ(compile.status, 0) << compile.out << compile.err;
  // The program takes the directory to write into as its first argument, so corvanth.data and
  // gamelist.data land in the scratch directory, where they are read below.
  ProgramRun run = run_program(scratch.file("all"), {scratch.prefix()}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Corvanth/386 1.01\n");
  // The newlines on both sides make this match a whole line, not a part of a longer one.
  EXPECT_NE(read_file(scratch.file("corvanth.data")).find("\nlogfile game.log\n"),
            std::string::npos);
  EXPECT_NE(read_file(scratch.file("gamelist.data")).find("\ngames/alpha/\n"), std::string::npos);
}

// The variables that let a program without the sanitizers' run-time load the
// library of a sanitizer build (Python through ctypes): the run-time first.
ProgramEnv sanitizer_env() {
  ProgramEnv env;
#ifdef CORVANTH_TEST_SANITIZED
  std::string preload;
  for (const char* runtime : {"libasan.so", "libubsan.so"}) {
    // The compiler prints the full path if it finds the run-time and otherwise just repeats the
    // bare name. That is why only an answer that begins with a slash is taken below.
    ProgramRun where = shell(quoted(CORVANTH_CXX_COMPILER) + " -print-file-name=" + runtime);
    std::string path = where.out.substr(0, where.out.find('\n'));
    // Joins the paths with colons, as LD_PRELOAD accepts them: two hits give
    // /x/libasan.so:/x/libubsan.so. The order of the loop is kept, with the address sanitizer in
    // front.
    if (!path.empty() && path[0] == '/') preload += (preload.empty() ? "" : ":") + path;
  }
  env.set.push_back({"LD_PRELOAD", preload});
  // Leak detection is off because the interpreter's own memory, still held at exit, would be
  // reported and fail the run.
  env.set.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
#endif
  return env;
}

TEST(InstallTest, CFrontEndBuildsAsC11WithWarningsAsErrorsAndDoesItsJob) {
  TempDir scratch;
  const std::string prefix = scratch.file("prefix");
  ASSERT_NO_FATAL_FAILURE(install_into(prefix));
  const std::string build = scratch.file("build");
  ASSERT_NO_FATAL_FAILURE(
      build_example("frontend-c", prefix, build, "-DCMAKE_C_FLAGS=-Wall -Wextra -Wpedantic -Werror"));

  TempDir game;
  write_sample_report(game.prefix());
  std::string old_empire = "Old";
  old_empire.resize(16, '\0');
  write_file(game.file("orders.data"), std::string("CRV100O", 8) + "P" + old_empire);
  ProgramRun run = run_program(build + "/corvanth-frontend-c", {game.path()}, "");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char* line : {
           "to Orion: D Bel Tor vs Vega: 0 : 4\n",
           "to player 17: J home Aeli\n",
           "to Vega: F with 2 entries: [7 Aeli->Cyr 9] [8 Aeli->Dun 2]\n",
           "to Vega: M with 3 entries: [Aeli 10,20] [Cyr 4,14] [Dun 17,27]\n",
           "to Vega: P with 2 entries: [Aeli 10,20] [Bel Tor -20,5]\n",
           "to Vega: W from Orion: Hello, \"all\"\n\n",
           "to Vega: s reason D\n",
           "delivered 15 records\nwrote 3 orders\n",
       }) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin\n" << run.out;
  }
  EXPECT_FALSE(file_present(game.file("report.data"))) << "a delivered report is removed";
  // No scratch file of the orders, no claimed report stays behind.
  for (const auto& entry : std::filesystem::directory_iterator(game.path())) {
    const std::string n = entry.path().filename().string();
    EXPECT_TRUE(n.rfind("orders.data.", 0) != 0 && n.rfind("report.data.", 0) != 0) << n;
  }
#ifdef CORVANTH_ORDERS_BIN
  ProgramRun list = run_program(prefix + "/bin/corvanth-orders", {"--list", game.path()}, "");
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "join 42 Example\n"
            "planets Example\n"
            "write Example * \"Hello from the C front end\"\n")
      << "the old orders are replaced, not added to";
#endif
  ProgramRun again = run_program(build + "/corvanth-frontend-c", {game.path()}, "");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("no report to deliver\n"), std::string::npos) << again.out;
}

TEST(InstallTest, PkgConfigOfTheCInterfaceBuildsCAndCxxPrograms) {
  if (shell("command -v pkg-config").status != 0) GTEST_SKIP() << "pkg-config is not installed";
  TempDir scratch;
  const std::string prefix = scratch.file("prefix");
  ASSERT_NO_FATAL_FAILURE(install_into(prefix));
  const std::string moved = scratch.file("moved");
  ASSERT_EQ(shell("mv " + quoted(prefix) + " " + quoted(moved)).status, 0);
  const std::string program =
      "#include <corvanth/corvanth.h>\n"
      "#include <stdio.h>\n"
      "int main(void) {\n"
      "  corvanth_orders* o = NULL;\n"
      "  int rc = corvanth_orders_open(\"nowhere/\", CORVANTH_READ, &o);\n"
      "  printf(\"%s: %d %s\\n\", corvanth_version(), rc, corvanth_result_text(rc));\n"
      "  return o == NULL && rc == CORVANTH_IO ? 0 : 1;\n"
      "}\n";
  write_file(scratch.file("c.c"), program);
  write_file(scratch.file("cxx.cpp"), program);
  const std::string env = "export PKG_CONFIG_PATH=" + quoted(moved + "/lib/pkgconfig") + "; ";
  // C on the shared library, C++ on the static one.  The C program finds
  // the library of the moved prefix by itself: the flags give it the path.
  ProgramRun c = shell(env + "cc -std=c11 -Wall -Wextra -Wpedantic -Werror c.c " +
                           "$(pkg-config --cflags --libs corvanth-c) -o c && env -u LD_LIBRARY_PATH ./c",
                       scratch.path());
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_EQ(c.out, "Corvanth/386 1.01: 3 a file cannot be opened, created, written or closed\n");
  ProgramRun cxx = shell(env + quoted(CORVANTH_CXX_COMPILER) +
                             " -std=c++17 -Wall -Wextra -Werror cxx.cpp $(pkg-config --cflags "
                             "--libs corvanth) -o cxx && ./cxx",
                         scratch.path());
  ASSERT_EQ(cxx.status, 0) << cxx.out << cxx.err;
  EXPECT_EQ(cxx.out, c.out);
}

#ifdef CORVANTH_REPORT_BIN

// A game played through the Python front end: each turn's orders written by
// it, the turn run by the built corvanth, the report read by it and by
// corvanth-report --json, which must agree line for line.
class PythonFrontEndTest : public ::testing::Test {
 protected:
  // A skip or a fatal failure in SetUp keeps the test body from running, so the tests can count on
  // an installed library and a created game.
  void SetUp() override {
    if (shell("command -v python3").status != 0) GTEST_SKIP() << "python3 is not installed";
    ASSERT_NO_FATAL_FAILURE(install_into(prefix_));
    game_ = host_.add_game("alpha", detail_text("Alpha", {"planets 40", "xmin -12", "xmax 12",
                                                          "ymin -12", "ymax 12", "maxdist 30",
                                                          "speed 3"}));
    ASSERT_EQ(host_.create("Alpha").status, 0);
  }

  ProgramRun python(const std::string& command, const std::string& input = "") {
    return python_in(game_, command, input);
  }

  // frontend.py `command` on the game directory `dir`: with --lib naming
  // the installed library unless `with_lib` is false, run by `python` (such
  // as a command that runs the interpreter as another user).
  ProgramRun python_in(const std::string& dir, const std::string& command,
                       const std::string& input = "", bool with_lib = true,
                       const std::string& python = "python3") {
    ProgramEnv env = sanitizer_env();
    env.set.push_back({"PYTHONDONTWRITEBYTECODE", "1"});
    env.unset.push_back("CORVANTH_LIB");
    const std::string lib = with_lib ? "--lib \"$1\" " : "";
    return run_program("/bin/sh",
                       {"-c", "exec " + python + " \"$0\" " + lib + "\"$2\" \"$3\"",
                        std::string(CORVANTH_SOURCE_DIR) + "/examples/frontend-python/frontend.py",
                        prefix_ + "/lib/libcorvanth.so.1", command, dir},
                       "", env, input);
  }

  // The bytes of orders.data as the Python front end lists them.
  std::string listed() {
    ProgramRun run = python("list");
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  // Writes the orders (JSON lines), runs a turn, and returns the report as
  // the Python front end delivered it, after comparing it with corvanth-report.
  std::vector<std::string> turn(const std::vector<std::string>& orders) {
    // Checks here are EXPECT because ASSERT cannot be used in a function that returns a value. A
    // caller has to look at HasFailure() before it trusts the lines it gets back.
    std::string input;
    for (const std::string& o : orders) input += o + "\n";
    ProgramRun wrote = python("orders", input);
    EXPECT_EQ(wrote.status, 0) << wrote.err;
    ProgramRun listed = python("list");
    // The list must equal the input byte for byte, so the tests have to spell their orders just as
    // the front end prints them, with the same order of fields and no spaces.
    EXPECT_EQ(listed.out, input) << listed.err;
    ProgramRun ran = host_.run({"turn", "-game", "Alpha"});
    EXPECT_EQ(ran.status, 0) << ran.out;
    // Has to run before "deliver", which removes report.data and would leave nothing to compare
    // with.
    ProgramRun json = run_program(CORVANTH_REPORT_BIN, {"--json", game_}, "");
    EXPECT_EQ(json.status, 0) << json.err;
    ProgramRun delivered = python("deliver");
    EXPECT_EQ(delivered.status, 0) << delivered.err;
    EXPECT_EQ(delivered.out, json.out);
    EXPECT_FALSE(file_present(game_ + "report.data"));
    ++turns_;
    std::vector<std::string> lines;
    // Splits at the newlines: end is the next newline and at moves to the character behind it.
    // Text after the last newline would be dropped.
    for (std::size_t at = 0, end; (end = delivered.out.find('\n', at)) != std::string::npos;
         at = end + 1) {
      lines.push_back(delivered.out.substr(at, end - at));
    }
    return lines;
  }

  TempDir scratch_;
  // Initialised from scratch_, so it must stay declared after it; members are set up in the order
  // of declaration.
  const std::string prefix_ = scratch_.file("prefix");
  HostFixture host_;
  std::string game_;
  int turns_ = 0;
};

// The value of "key":"..." or "key":N in a JSON line (names hold no quotes here).
std::string value_of(const std::string& line, const std::string& key, std::size_t from = 0) {
  std::size_t at = line.find("\"" + key + "\":", from);
  if (at == std::string::npos) return "";
  // Skips the key, its two quotes and the colon. For "letter" these are 6 + 3 = 9 characters, and
  // at then stands on the first character of the value.
  at += key.size() + 3;
  // A leading quote means text, read up to the next quote; otherwise the value ends at a comma or
  // closing brace. From "ships":20} this returns 20, and a key that is absent gives an empty
  // string.
  if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  return line.substr(at, line.find_first_of(",}", at) - at);
}

TEST_F(PythonFrontEndTest, AWholeGameReadsAsCorvanthReportReadsIt) {
  const std::vector<std::string> empires{"Vega", "Orion", "Lyra"};
  std::vector<std::string> joins;
  for (std::size_t i = 0; i < empires.size(); ++i) {
    // The ids run from 17, so Vega is 17, Orion 18 and Lyra 19; the reading of the join reports
    // below subtracts 17 to get back to the index.
    joins.push_back("{\"kind\":\"J\",\"player_id\":" + std::to_string(17 + i) +
                    ",\"empire_name\":\"" + empires[i] + "\"}");
  }
  // A fourth player asks for a name that differs from Vega only in case. This join has to be
  // refused, which supplies the "j" report expected below.
  joins.push_back("{\"kind\":\"J\",\"player_id\":20,\"empire_name\":\"vega\"}");
  // In the raw string the backslashes stay as they are, so \n reaches the front end as a JSON
  // escape and the order remains one line.
  joins.push_back(R"({"kind":"W","empire_name":"Vega","recipient":"*","text":"Hello, \"all\"\n"})");
  std::vector<std::string> first = turn(joins);
  ASSERT_FALSE(HasFailure());

  // Each empire's home and the planets its first map shows.
  std::map<std::string, std::string> home;
  std::map<std::string, std::vector<std::string>> near;
  std::map<std::string, std::string> kinds;
  for (const std::string& line : first) {
    // Later lines overwrite earlier ones, so the map holds the last line of each letter; the
    // checks use only the keys.
    kinds[value_of(line, "letter")] = line;
    if (value_of(line, "letter") == "J") {
      // Had the fourth join been accepted, its id 20 would give index 3, and at() would throw
      // instead of reading past the three empires.
      home[empires.at(std::stoul(value_of(line, "player_id")) - 17)] = value_of(line, "homeworld");
    }
    if (value_of(line, "letter") == "M") {
      // Starts at "entries" so that only names inside the list count. The quote in front of name
      // keeps "empire_name" from matching, and ++at moves on from each hit.
      for (std::size_t at = line.find("\"entries\""); (at = line.find("\"name\":", at)) !=
                                                      std::string::npos;
           ++at) {
        near[value_of(line, "empire_name")].push_back(value_of(line, "name", at));
      }
    }
  }
  // Fatal, because the rounds below take every empire's home from this map, and a missing one
  // would silently become an empty name.
  ASSERT_EQ(home.size(), 3u) << testing::PrintToString(first);
  EXPECT_TRUE(kinds.count("j") && kinds.count("P") && kinds.count("M") && kinds.count("W"));

  for (int round = 0; round < 6; ++round) {
    std::vector<std::string> orders;
    for (const std::string& e : empires) {
      const std::vector<std::string>& targets = near[e];
      // The target moves on by one each round and wraps around: with three planets, the six rounds
      // pick the indexes 1, 2, 0, 1, 2, 0.
      std::string to = targets.at((round + 1) % targets.size());
      std::string far = targets.back();
      auto send = [&](const std::string& from, const std::string& dest, int ships) {
        orders.push_back("{\"kind\":\"S\",\"empire_name\":\"" + e + "\",\"origin\":\"" + from +
                         "\",\"destination\":\"" + dest + "\",\"ships\":" +
                         std::to_string(ships) + "}");
      };
      send(home[e], to, round % 2 == 0 ? 1 : 20);  // a scout, then a fleet that attacks
      // A second fleet goes to the last planet of the list each round and grows from 3 ships to 8.
      send(home[e], far, 3 + round);
      for (const char* k : {"P", "F"}) {
        orders.push_back("{\"kind\":\"" + std::string(k) + "\",\"empire_name\":\"" + e + "\"}");
      }
      orders.push_back("{\"kind\":\"M\",\"empire_name\":\"" + e + "\",\"centre\":\"" + home[e] +
                       "\"}");
      // The recipient depends on the round alone: Orion in round 0, Lyra in 1, Vega in 2, then
      // again. In each round one of the three empires therefore writes to itself.
      orders.push_back("{\"kind\":\"W\",\"empire_name\":\"" + e + "\",\"recipient\":\"" +
                       empires[(round + 1) % 3] + "\",\"text\":\"round " +
                       std::to_string(round) + "\"}");
    }
    // Refusals of every kind of order.
    orders.push_back(
        R"({"kind":"S","empire_name":"Vega","origin":"Nowhere","destination":"Nowhere","ships":1})");
    // These orders name a planet or an empire that does not exist. They are still written and
    // listed like valid ones; the refusal comes from the turn and shows in its report.
    orders.push_back(R"({"kind":"M","empire_name":"Vega","centre":"Nowhere"})");
    orders.push_back(R"({"kind":"W","empire_name":"Vega","recipient":"Nobody","text":"lost"})");
    for (const std::string& line : turn(orders)) kinds[value_of(line, "letter")] = line;
    // Stops at the first turn that went wrong, since later turns build on its state and would only
    // repeat the failure.
    ASSERT_FALSE(HasFailure()) << "turn " << turns_;
  }
  // The game produced reports of most kinds, and they all read the same.
  for (const char* k : {"J", "j", "S", "s", "P", "F", "M", "m", "W", "w", "A", "I"}) {
    EXPECT_TRUE(kinds.count(k)) << "no report of kind " << k;
  }
  // One turn for the joins and six rounds.
  EXPECT_EQ(turns_, 7);
}

TEST_F(PythonFrontEndTest, ADamagedReportIsKeptAndItsDamageNamed) {
  write_sample_report(game_);
  const std::string whole = read_file(game_ + "report.data");
  // Records 'A' (21 bytes) and 'B' (45) are whole; the 'D' record is cut.
  write_file(game_ + "report.data", whole.substr(0, 8 + 21 + 45 + 10));
  ProgramRun delivered = python("deliver");
  EXPECT_EQ(delivered.status, 4) << delivered.err;
  EXPECT_EQ(std::count(delivered.out.begin(), delivered.out.end(), '\n'), 2) << delivered.out;
  EXPECT_NE(delivered.err.find("damaged report at byte offset 74: wrong magic, unknown record "
                               "kind or damaged record (result 4)"),
            std::string::npos)
      << delivered.err;
  EXPECT_TRUE(file_present(game_ + "report.data")) << "kept for the operator";
}

// Ten writers at once, three times: none fails, and orders.data is always
// one writer's orders, whole; no scratch file stays behind.
TEST_F(PythonFrontEndTest, ConcurrentWritersEachLandWhole) {
  constexpr int kWriters = 10;
  std::vector<std::string> inputs;
  std::string script = "cd " + (quoted)(scratch_.path()) + " || exit 1\n";
  for (int w = 0; w < kWriters; ++w) {
    std::string input;
    for (int k = 0; k < 3; ++k) {
      input += "{\"kind\":\"W\",\"empire_name\":\"E" + std::to_string(w) +
               "\",\"recipient\":\"*\",\"text\":\"writer " + std::to_string(w) + " order " +
               std::to_string(k) + "\"}\n";
    }
    inputs.push_back(input);
    write_file(scratch_.file("in" + std::to_string(w)), input);
    script += "(python3 " +
              (quoted)(std::string(CORVANTH_SOURCE_DIR) + "/examples/frontend-python/frontend.py") +
              " --lib " + (quoted)(prefix_ + "/lib/libcorvanth.so.1") + " orders " + (quoted)(game_) +
              " < in" + std::to_string(w) + " > /dev/null 2> err" + std::to_string(w) +
              "; echo $? > status" + std::to_string(w) + ") &\n";
  }
  script += "wait\n";
  ProgramEnv env = sanitizer_env();
  env.set.push_back({"PYTHONDONTWRITEBYTECODE", "1"});
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ProgramRun run = run_program("/bin/sh", {"-c", script}, "", env);
    ASSERT_EQ(run.status, 0) << run.err;
    for (int w = 0; w < kWriters; ++w) {
      const std::string n = std::to_string(w);
      EXPECT_EQ(read_file(scratch_.file("status" + n)), "0\n")
          << "writer " << w << ": " << read_file(scratch_.file("err" + n));
    }
    const std::string now = listed();
    EXPECT_TRUE(std::find(inputs.begin(), inputs.end(), now) != inputs.end()) << now;
    for (const auto& entry : std::filesystem::directory_iterator(game_)) {
      EXPECT_EQ(entry.path().filename().string().find("orders.data."), std::string::npos)
          << entry.path();
    }
  }
}

// Orders that corvanth-orders refuses are refused here too, with a message
// and status 10, and orders.data stays as it was.
TEST_F(PythonFrontEndTest, OrdersThatCannotBeWrittenWholeAreRefused) {
  const std::string good = R"({"kind":"P","empire_name":"Vega"})";
  ASSERT_EQ(python("orders", good + "\n").status, 0);
  struct Case {
    const char* what;
    std::string line;
    const char* message;
  };
  const Case cases[] = {
      {"ships beyond 32 bits",
       R"({"kind":"S","empire_name":"Vega","origin":"A","destination":"B","ships":99999999999})",
       "ships 99999999999 is not a 32-bit integer"},
      {"a zero byte in a text", R"({"kind":"W","empire_name":"Vega","recipient":"*","text":"a\u0000b"})",
       "holds a zero byte"},
      {"a zero byte in a name", R"({"kind":"P","empire_name":"Ve\u0000ga"})", "holds a zero byte"},
      {"an empty empire name", R"({"kind":"P","empire_name":""})", "the empire name is empty"},
      // Eight two-byte letters: a cut at 15 bytes would end inside the last one.
      {"a name of 16 bytes", R"({"kind":"J","player_id":1,"empire_name":"ÄÖÜäöüßÄ"})",
       "is 16 bytes long; a name holds at most 15"},
      {"a field missing", R"({"kind":"M","empire_name":"Vega"})", "needs centre"},
      {"not JSON", "{kind:", "nothing was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // After a good order, so that nothing of the batch may land.
    ProgramRun run = python("orders", R"({"kind":"F","empire_name":"Vega"})" "\n" + c.line + "\n");
    EXPECT_EQ(run.status, 10) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Traceback"), std::string::npos) << run.err;
    EXPECT_EQ(listed(), good + "\n");
  }
}

// A delivery that cannot claim the report (a directory the front end may
// not write) delivers nothing and leaves report.data, so running it again
// later delivers every record once.
TEST_F(PythonFrontEndTest, ADeliveryThatFailsCanBeRunAgainWithoutDeliveringTwice) {
  TempDir game;
  write_sample_report(game.prefix());
  ProgramRun whole = run_program(CORVANTH_REPORT_BIN, {"--json", game.path()}, "");
  ASSERT_EQ(whole.status, 0) << whole.err;
  // Root may write any directory: the read-only one is then read-only to
  // another user, who runs the delivery.
  std::string runner = "python3";
  if (::geteuid() == 0) {
    if (shell("command -v setpriv").status != 0) GTEST_SKIP() << "setpriv is not installed";
    // The system's interpreter: one under root's home is not for others.
    if (!file_present("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    runner = "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3";
    for (const std::string& d : {scratch_.path(), game.path()}) {
      ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    }
  } else {
    ASSERT_EQ(::chmod(game.path().c_str(), 0555), 0);
  }
  ProgramRun refused = python_in(game.prefix(), "deliver", "", true, runner);
  ::chmod(game.path().c_str(), 0755);
  EXPECT_EQ(refused.status, 3) << refused.out << refused.err;
  EXPECT_EQ(refused.out, "") << "nothing delivered";
  EXPECT_NE(refused.err.find("nothing was delivered"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("Traceback"), std::string::npos) << refused.err;
  ASSERT_TRUE(file_present(game.file("report.data")));

  ProgramRun again = python_in(game.prefix(), "deliver");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, whole.out) << "every record once";
  EXPECT_FALSE(file_present(game.file("report.data")));
  ProgramRun third = python_in(game.prefix(), "deliver");
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(third.out, "");

  // A claimed report left by a delivery that broke off goes out first.
  write_sample_report(game.prefix());
  ASSERT_EQ(::rename(game.file("report.data").c_str(), game.file("report.data.delivering").c_str()), 0);
  ProgramRun resumed = python_in(game.prefix(), "deliver");
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.out, whole.out);
  EXPECT_FALSE(file_present(game.file("report.data.delivering")));
}

TEST_F(PythonFrontEndTest, WithoutTheLibraryEveryCommandSaysSoInOneLine) {
  // A library name that is nowhere: what the system's search finds is not used.
  for (const char* command : {"deliver", "orders", "list"}) {
    SCOPED_TRACE(command);
    ProgramEnv env = sanitizer_env();
    env.set.push_back({"PYTHONDONTWRITEBYTECODE", "1"});
    env.set.push_back({"CORVANTH_LIB", scratch_.file("nowhere/libcorvanth.so.1")});
    ProgramRun run = run_program(
        "/bin/sh",
        {"-c", "exec python3 \"$0\" \"$1\" \"$2\"",
         std::string(CORVANTH_SOURCE_DIR) + "/examples/frontend-python/frontend.py", command, game_},
        "", env, "");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("cannot load the Corvanth library"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("give --lib or set CORVANTH_LIB"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Traceback"), std::string::npos) << run.err;
  }
}

#endif

}  // namespace

#else

// Stands in when the build does not define the cmake command and build directory, so the suite
// shows up as skipped instead of vanishing from the results.
TEST(InstallTest, Skipped) {
  GTEST_SKIP() << "this build has no installation rules";
}

#endif
