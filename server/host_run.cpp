/*
 * Finds a host program and runs it as a child process, waiting until it ends. The directories set
 * at start are shared between threads under one mutex; host_program turns them into a path, which
 * host_run takes. Output comes back through a pipe, and the result has either an exit status or an
 * error, with status left at -1.
 */
#include "host_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

extern char** environ;

namespace {
std::mutex bin_mutex;
std::string bin_dir;
std::string self_dir;

bool executable(const std::string& name) { return ::access(name.c_str(), X_OK) == 0; }
}  // namespace

void host_set_bin_dir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(bin_mutex);
  bin_dir = dir;
}

void host_set_self(const std::string& argv0) {
  char buf[PATH_MAX];
  // readlink adds no closing zero, so the string is built from the length. argv0 serves only when
  // the link cannot be read.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self = n > 0 ? std::string(buf, static_cast<size_t>(n)) : argv0;
  std::lock_guard<std::mutex> lock(bin_mutex);
  size_t slash = self.find_last_of('/');
  self_dir = slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

std::string host_program(const std::string& name) {
  std::lock_guard<std::mutex> lock(bin_mutex);
  // A directory that was set is used without a look for the file, so a wrong one shows only when
  // the program is run.
  if (!bin_dir.empty()) return bin_dir + "/" + name;
  if (!self_dir.empty()) {
    for (const char* sub : {"/", "/../tools/", "/../"}) {
      std::string candidate = self_dir + sub + name;
      if (executable(candidate)) return candidate;
    }
  }
  return name;
}

HostRun host_run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
  HostRun r;
  int pipefd[2];
  // Close-on-exec keeps both ends out of programs started by other threads; a write end left open
  // there would hold up the end of the output.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    r.error = program + ": pipe2: " + std::strerror(errno);
    return r;
  }
  // Built before the fork, since allocating in the child could hang on a lock another thread held.
  std::vector<std::string> argv_s;
  argv_s.push_back(program);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "CORVANTH=", 9) != 0) envp.push_back(*e);
  envp.push_back(nullptr);

  // The child dies with the server: a host run the server cannot see end
  // would otherwise go on playing a turn that the server, started again,
  // believes interrupted.  The host's record makes a killed turn safe to
  // recover.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the server died before prctl took effect, no signal would come; the changed parent shows
    // it.
    if (::getppid() != parent) ::_exit(127);
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(pipefd[1], 1) < 0 || ::dup2(pipefd[1], 2) < 0) ::_exit(127);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // errno is saved before close can change it.
  int rc = pid < 0 ? errno : 0;
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    r.error = program + ": fork: " + std::strerror(rc);
    return r;
  }
  char buf[65536];
  // Reading comes before waitpid: a child that filled the pipe would block and never end.
  for (;;) {
    ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n > 0) {
      r.output.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(pipefd[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      r.error = program + ": waitpid: " + std::strerror(errno);
      return r;
    }
  }
  // 127 without output is taken as the child failing before or at exec. With output it counts as
  // the program's own status.
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 127 && r.output.empty())
    r.error = program + ": cannot be run (not found, or not a program)";
  else if (WIFEXITED(wstatus))
    r.status = WEXITSTATUS(wstatus);
  else
    r.error = program + " was ended by signal " + std::to_string(WTERMSIG(wstatus));
  return r;
}
