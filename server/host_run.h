// Running the host's programs (corvanth, corvanth-admin) as child
// processes: their output and exit status are the truth about a game.
#pragma once

#include <string>
#include <vector>

struct HostRun {
  int status = -1;      // the exit status, or -1 when the program could not be run or was killed
  std::string output;   // standard output and standard error together
  std::string error;    // why it could not be run, naming the program and the call
};

// Where the host's programs are looked for: set once at start from --bin,
// else the server's own directory (and its ../tools in the build tree),
// else the PATH.
void host_set_bin_dir(const std::string& dir);
void host_set_self(const std::string& argv0);
// The full name of a host program, or the bare name for a PATH search.
std::string host_program(const std::string& name);

// Runs `program args...` in the directory `cwd`, with CORVANTH removed from
// its environment, and collects what it prints.
HostRun host_run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd);
