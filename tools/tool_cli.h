// Command-line conventions shared by the tools: --help and --version on
// standard output with status 0, usage errors on standard error with status
// 10, and every other error on standard error prefixed with the tool's name.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <iostream>
#include <new>
#include <string>

#include "util/result.h"
#include "util/package_version.h"
#include "util/version.h"

// "TOOL 1.0.1 (Corvanth/386 1.01)": the package's release, then the host's
// own version string.
inline std::string tool_version(const char* tool) {
  return std::string(tool) + " " + kPackageVersion + " (" + kVersion + ")";
}

// Parses the command line; -1 to go on, or the status to exit with.
inline int tool_parse(CLI::App& app, int argc, char** argv, const char* tool) {
  app.set_version_flag("--version", tool_version(tool));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << tool << ": " << e.what() << "\n"
              << "Run with --help for more information.\n";
    return RC_BAD;
  }
  return -1;
}

// Runs a tool's work: memory that runs out where no result code can tell it
// (a container that cannot grow) ends the tool with "TOOL: out of memory" and
// status 9, the status of a run without memory, instead of an abort.
//
// Some objects need memory to be destroyed (a JSON library's arrays), and
// they are destroyed as the failure unwinds: memory kept aside at the start
// is given back at the first failure, for them.
inline char* g_tool_reserve = nullptr;
inline constexpr std::size_t kToolReserveBytes = 4 << 20;
inline void tool_out_of_memory() {
  delete[] g_tool_reserve;
  g_tool_reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

inline int tool_main(const char* tool, const std::function<int()>& work) {
  try {
    g_tool_reserve = new char[kToolReserveBytes];
    std::set_new_handler(tool_out_of_memory);
    return work();
  } catch (const std::bad_alloc&) {
    std::fputs(tool, stderr);
    std::fputs(": out of memory\n", stderr);
    return RC_NOMEM;
  }
}

// Prints "tool: message" on standard error and gives back `status`.
inline int tool_fail(const char* tool, const std::string& message, int status) {
  std::cerr << tool << ": " << message << "\n";
  return status;
}
