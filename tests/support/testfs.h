// Test support: scratch directories, whole-file reads and writes, and running
// a built program with given arguments, environment and standard input.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The directory as a prefix, ending in '/'.
  std::string prefix() const { return path_ + "/"; }
  // A file in the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_present(const std::string& path);
void make_dir(const std::string& path);

struct ProgramRun {
  int status = -1;  // exit status; 128 + signal number when killed by a signal
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
};

// The calls that read or changed a file in a run of the faulty host that ended by
// itself, from its "calls N" line (CORVANTH_FAULT_COUNT set), or -1.
long fault_calls_made(const ProgramRun& run);

struct ProgramEnv {
  std::vector<std::pair<std::string, std::string>> set;  // variables to set
  std::vector<std::string> unset{"CORVANTH"};            // variables to remove
};

// Runs `program` with `args` in directory `cwd`, the current environment
// changed by `env`, and `input` on standard input.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const ProgramEnv& env = {},
                       const std::string& input = "");

// Runs `program` as run_program does, but under the wrapper that the
// environment variable CORVANTH_TEST_WRAPPER names, if it is set: its words
// (split at spaces; the first is a path to a program) come first, then the
// program and its arguments.  With it
// a whole test run can put the program under a checker such as valgrind.
ProgramRun run_wrapped(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const ProgramEnv& env = {},
                       const std::string& input = "");

#ifdef CORVANTH_BIN
// Runs the built corvanth program (under CORVANTH_TEST_WRAPPER if set).
inline ProgramRun run_corvanth(const std::vector<std::string>& args, const std::string& cwd,
                               const ProgramEnv& env = {}) {
  return run_wrapped(CORVANTH_BIN, args, cwd, env);
}
#endif
