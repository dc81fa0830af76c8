// The run lock file.  While a run holds it, the run also keeps the file open
// with an exclusive flock(), so the operator's tool can tell a live run's lock
// from one that a killed run left behind (nobody holds its flock).
#include "host/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "util/file.h"
#include "util/io_failure.h"
#include "util/result.h"

namespace {

int g_fd = -1;  // the lock file, held with flock while this process holds the lock

// Builds the lock file's name; false if it does not fit.
bool lock_name(char (&name)[128], const char* path) {
  int n = std::snprintf(name, sizeof name, "%scorvanth.sem", path);
  return n >= 0 && static_cast<std::size_t>(n) < sizeof name;
}

// True if `fd` is still the file that `name` names (not removed or replaced).
bool still_named(int fd, const char* name) {
  struct stat a;
  struct stat b;
  return ::fstat(fd, &a) == 0 && ::stat(name, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Sleeps for `ms` milliseconds.
void pause_a_moment(long ms) {
  struct timespec pause {};
  pause.tv_nsec = ms * 1000 * 1000;
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

int lock_create(const char* path) {
  char name[128];
  if (!lock_name(name, path)) return RC_IO;
  // Testing for the file and creating it must be one step, or two runs
  // started together could both take the lock.
  int fd = file_calls().open(name, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return RC_EXISTS;
    io_failure_note(name, "open", errno);
    return RC_IO;
  }
  // A run that looks whether the lock was left by a run that ended holds its
  // flock for a moment: that passes, and the flock is tried again.  Held
  // longer, the operator's tool took the fresh file for a dead run's.  Any
  // other failure leaves no lock behind.
  for (int tries = 0; file_calls().flock(fd, LOCK_EX | LOCK_NB) != 0; ++tries) {
    bool held = errno == EWOULDBLOCK;
    if (!held || tries == 100) {
      (void)file_calls().close(fd);
      if (held) return RC_EXISTS;
      io_failure_note(name, "flock", errno);
      (void)file_calls().unlink(name);
      return RC_IO;
    }
    pause_a_moment(1);
  }
  g_fd = fd;
  return RC_OK;
}

void lock_remove(const char* path) {
  char name[128];
  if (lock_name(name, path)) file_remove(name);
  if (g_fd >= 0) ::close(g_fd);
  g_fd = -1;
}

int lock_take(const char* path, bool take_stale, bool* was_stale) {
  *was_stale = false;
  int rc = lock_create(path);
  if (rc != RC_EXISTS) return rc;
  char name[128];
  if (!lock_name(name, path)) return RC_IO;
  int fd = file_calls().open(name, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT ? lock_create(path) : RC_IO;
  if (file_calls().flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Held by a live run, or the lock could not be asked for at all.
    bool held = errno == EWOULDBLOCK;
    (void)file_calls().close(fd);
    return held ? RC_EXISTS : RC_IO;
  }
  if (!still_named(fd, name)) {
    (void)file_calls().close(fd);
    return RC_EXISTS;  // it was just replaced
  }
  if (!take_stale) {
    ::close(fd);
    *was_stale = true;
    return RC_EXISTS;
  }
  *was_stale = true;
  g_fd = fd;
  return RC_OK;
}

int lock_state(const char* path) {
  char name[128];
  if (!lock_name(name, path)) return LOCK_FREE;
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LOCK_FREE;
  int state = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? LOCK_STALE : LOCK_LIVE;
  ::close(fd);
  return state;
}

bool lock_left_by_dead_run(const char* path) {
  if (lock_state(path) != LOCK_STALE) return false;
  pause_a_moment(200);
  return lock_state(path) == LOCK_STALE;
}
