// Test support: running a step without the right to write read-only files.
#include "support/read_only.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Runs a step in a forked child that has given up root, and reads back through /proc/self/fd how
// this process holds a file open. The child's result travels as an exit status, so only its low
// eight bits arrive.
constexpr uid_t kNobody = 65534;

}  // namespace

int run_unprivileged(const std::function<int()>& step) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The user goes last: setgroups and setgid need the privilege that setuid gives up.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(120);
    }
    ::_exit(step() & 0xff);
  }
  int status = 0;
  // A signal can interrupt the wait, which is then simply taken up again.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void make_traversable(const std::string& dir) {
  ::chmod(dir.c_str(), 0755);
}

std::string open_access_modes(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The links in /proc/self/fd hold resolved paths, so the wanted path is resolved too.
  const fs::path wanted = fs::canonical(path, ec);
  std::string modes;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    fs::path target = fs::read_symlink(entry.path(), link_ec);
    if (link_ec || target != wanted) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string key;
    std::string value;
    while (info >> key >> value) {
      if (key != "flags:") continue;
      // The kernel prints these flags in octal.
      long flags = std::stol(value, nullptr, 8);
      if (!modes.empty()) modes += ' ';
      switch (flags & O_ACCMODE) {
        case O_RDONLY: modes += "O_RDONLY"; break;
        case O_WRONLY: modes += "O_WRONLY"; break;
        default: modes += "O_RDWR"; break;
      }
      break;
    }
  }
  return modes;
}
