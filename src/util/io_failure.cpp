#include "util/io_failure.h"

#include "util/file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct Noted {
  std::string file;
  const char* call = nullptr;
  int error = 0;
};

thread_local Noted g_noted;

}  // namespace

void io_failure_note(const std::string& file, const char* call, int error) {
  int saved = errno;  // callers go on to look at errno
  g_noted.file = file;
  g_noted.call = call;
  g_noted.error = error;
  errno = saved;
}

namespace {

// The name the operating system gives the open descriptor `fd`, or
// "descriptor N" where it gives none.
std::string name_of(int fd) {
  char link[64];
  char name[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, name, sizeof name - 1);
  return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : "descriptor " + std::to_string(fd);
}

}  // namespace

void io_failure_note_fd(int fd, const char* call, int error) {
  int saved = errno;
  io_failure_note(name_of(fd), call, error);
  errno = saved;
}

bool io_failure_close(int fd) {
  // Once closed, the descriptor no longer names its file: the name is taken
  // first, though it is needed only when the close fails.
  std::string name = name_of(fd);
  if (file_calls().close(fd) == 0) return true;
  io_failure_note(name, "close", errno);
  return false;
}

std::string io_failure_text() {
  if (g_noted.call == nullptr) return "";
  return g_noted.file + ": " + g_noted.call + ": " + std::strerror(g_noted.error);
}

void io_failure_clear() { g_noted = Noted{}; }
