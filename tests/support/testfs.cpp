// Test support: scratch directories and program runs.
#include "support/testfs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Provides scratch directories, whole-file reading and writing, and program runs with captured
// output. run_program() prepares the environment and arguments, forks, and then feeds the input
// and drains both outputs in one poll loop before it collects the exit status. run_wrapped() takes
// the same path but puts the words of CORVANTH_TEST_WRAPPER in front of the command.
extern char** environ;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/corvanth-test-XXXXXX";
  // mkdtemp() replaces the X characters in place, so it needs a writable buffer that ends in a
  // zero byte.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure through ec, so a failed removal does not throw out of
  // the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string; file_present() tells a missing file
  // from an empty one.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_present(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void make_dir(const std::string& path) {
  // Creates missing parents as well and accepts a directory that already exists.
  std::filesystem::create_directories(path);
}

long fault_calls_made(const ProgramRun& run) {
  // Takes the last "calls " and accepts it only at the start of a line: "note\ncalls 12\n" gives
  // 12, while "12 calls 3" gives -1.
  std::size_t at = run.err.rfind("calls ");
  long n = -1;
  if (at == std::string::npos || (at > 0 && run.err[at - 1] != '\n')) return -1;
  return std::sscanf(run.err.c_str() + at, "calls %ld", &n) == 1 ? n : -1;
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const ProgramEnv& env, const std::string& input) {
  // The child's environment: ours, less the removed names, plus the set ones.
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& u : env.unset) drop = drop || key == u;
    // Names to be set are dropped from the inherited entries too, so each appears only with its
    // new value.
    for (const auto& s : env.set) drop = drop || key == s.first;
    if (!drop) envs.push_back(entry);
  }
  for (const auto& s : env.set) envs.push_back(s.first + "=" + s.second);
  std::vector<char*> envp;
  // These pointers lead into the strings of envs, so they are taken once the vector is complete; a
  // later push_back could move the strings. The same holds for argv below.
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec, so a program started from another thread at the same time
  // never inherits these ends and keeps this one's input open.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // Descriptors 0 to 2 are now copies without close-on-exec and survive execve(); the original
    // ends are no longer needed.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      ::close(fd);
    // The directory changes before execve(), so a relative program path is resolved from cwd. Exit
    // status 126 means that this change failed, 127 that the program could not be started. _exit()
    // keeps the child from flushing stdio buffers and running exit handlers copied from the
    // parent.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  ProgramRun run;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  // Without input the pipe is closed at once, so a child that reads sees end of file instead of
  // waiting.
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  // Both outputs are watched together, because a child blocked on one full pipe would never finish
  // the other. The loop ends when both reach end of file, which is possible only because the
  // parent closed its own write ends above.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        // One write may take only part of the input, so written keeps the position. Closing after
        // the last byte tells the child that the input has ended.
        ssize_t w = ::write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w <= 0 || written == input.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == out_fd ? run.out : run.err;
      // A result of 0 is end of file. That and an error both close the descriptor, and -1 leaves
      // it out of the next poll.
      if (r > 0) {
        sink.append(buf, static_cast<std::size_t>(r));
      } else {
        ::close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  int wstatus = 0;
  // A signal can interrupt the wait, so it is repeated until the child has been collected.
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // Follows the shell's convention: a normal exit gives its code, death by signal 9 gives 128 + 9
  // = 137.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return run;
}

ProgramRun run_wrapped(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const ProgramEnv& env, const std::string& input) {
  const char* wrapper = std::getenv("CORVANTH_TEST_WRAPPER");
  std::vector<std::string> words;
  std::istringstream in(wrapper != nullptr ? wrapper : "");
  // The wrapper is split at white space with no quoting, so no word can contain a space. Its first
  // word becomes the program, and must be a path because execve() does not search PATH; the real
  // program and its arguments follow the remaining words.
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return run_program(program, args, cwd, env, input);
  std::vector<std::string> all(words.begin() + 1, words.end());
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  return run_program(words.front(), all, cwd, env, input);
}
