// Test support: the fault switch, a table of system calls that counts the
// calls reading or changing a file and strikes at the chosen one.
#include "support/fault_switch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/file.h"

namespace {

long g_write_at = 0;  // the cache write that is hit, counted from 1; 0: off
long g_write_count = 0;
FaultAction g_write_action = FaultAction::kFail;

long g_call_at = 0;  // the call that is hit, counted from 1; 0: off
long g_call_count = 0;
FaultAction g_call_action = FaultAction::kFail;
bool g_full = false;  // the disk has filled up
bool g_hit_advice = false;  // the call hit was advice
int g_link_error = 0;  // every link fails with this error; 0: links work

bool buffered_write() {
  ++g_write_count;
  if (g_write_at == 0 || g_write_count != g_write_at) return true;
  if (g_write_action == FaultAction::kExit) _exit(99);
  return false;
}

// Counts one call; true if it is to fail.  `uses_space`: a call that
// a full disk refuses.
bool hit(bool uses_space) {
  ++g_call_count;
  if (g_call_at != 0 && g_call_count == g_call_at) {
    if (g_call_action == FaultAction::kExit) _exit(99);
    if (g_call_action == FaultAction::kFull) {
      g_full = true;
    } else {
      errno = EIO;
      return true;
    }
  }
  if (g_full && uses_space) {
    errno = ENOSPC;
    return true;
  }
  return false;
}

const FileCalls& real() { return file_system_calls(); }

int f_open(const char* name, int flags, unsigned mode) {
  return hit(false) ? -1 : real().open(name, flags, mode);
}
long f_pwrite(int fd, const void* buf, std::size_t n, long offset) {
  return hit(true) ? -1 : real().pwrite(fd, buf, n, offset);
}
int f_fsync(int fd) { return hit(false) ? -1 : real().fsync(fd); }
int f_rename(const char* from, const char* to) { return hit(false) ? -1 : real().rename(from, to); }
int f_unlink(const char* name) { return hit(false) ? -1 : real().unlink(name); }
int f_mkdir(const char* name, unsigned mode) { return hit(true) ? -1 : real().mkdir(name, mode); }
int f_rmdir(const char* name) { return hit(false) ? -1 : real().rmdir(name); }
int f_link(const char* from, const char* to) {
  if (g_call_at != 0 && hit(true)) return -1;
  if (g_link_error != 0) {
    errno = g_link_error;
    return -1;
  }
  return real().link(from, to);
}
int f_fdatasync(int fd) { return hit(false) ? -1 : real().fdatasync(fd); }
long f_pread(int fd, void* buf, std::size_t n, long offset) {
  return hit(false) ? -1 : real().pread(fd, buf, n, offset);
}
int f_fstat(int fd, struct stat* st) { return hit(false) ? -1 : real().fstat(fd, st); }
// A descriptor that fails to close is closed all the same, as Linux does.
int f_close(int fd) {
  if (!hit(false)) return real().close(fd);
  (void)real().close(fd);
  errno = EIO;
  return -1;
}
int f_flock(int fd, int operation) { return hit(false) ? -1 : real().flock(fd, operation); }
// Advice fails with an error number of its own, as posix_fadvise does.
int f_write_behind(int fd, long offset, long n) {
  if (g_call_count + 1 == g_call_at) g_hit_advice = true;
  return hit(false) ? EIO : real().write_behind(fd, offset, n);
}

// The table is in place only while a switch is set, so other tests run on
// the operating system's calls.
void update() {
  static FileCalls calls;
  calls = file_system_calls();
  if (g_call_at != 0) {
    calls.open = f_open;
    calls.pwrite = f_pwrite;
    calls.fsync = f_fsync;
    calls.rename = f_rename;
    calls.unlink = f_unlink;
    calls.mkdir = f_mkdir;
    calls.rmdir = f_rmdir;
    calls.link = f_link;
    calls.fdatasync = f_fdatasync;
    calls.write_behind = f_write_behind;
    calls.pread = f_pread;
    calls.fstat = f_fstat;
    calls.close = f_close;
    calls.flock = f_flock;
  }
  if (g_link_error != 0) calls.link = f_link;
  if (g_write_at != 0) calls.buffered_write = buffered_write;
  file_calls_set(&calls);
}

void from_setting(const char* name, void (*set)(long, FaultAction)) {
  const char* setting = std::getenv(name);
  if (setting == nullptr || *setting == '\0') return;
  char* end = nullptr;
  long n = std::strtol(setting, &end, 10);
  FaultAction action = FaultAction::kFail;
  if (end != nullptr && std::strcmp(end, ":exit") == 0) action = FaultAction::kExit;
  if (end != nullptr && std::strcmp(end, ":full") == 0) action = FaultAction::kFull;
  set(n, action);
}

}  // namespace

void file_fault_set(long nth_write, FaultAction action) {
  g_write_at = nth_write;
  g_write_count = 0;
  g_write_action = action;
  update();
}

long file_fault_writes() { return g_write_count; }

void fault_calls_set(long nth_call, FaultAction action) {
  g_call_at = nth_call;
  g_call_count = 0;
  g_call_action = action;
  g_full = false;
  if (nth_call != 0) g_hit_advice = false;
  update();
}

long fault_calls_count() { return g_call_count; }

bool fault_hit_advice() { return g_hit_advice; }

void fault_link_error_set(int error) {
  g_link_error = error;
  update();
}

void fault_switch_from_env() {
  from_setting("CORVANTH_FAULT_WRITE", file_fault_set);
  from_setting("CORVANTH_FAULT_CALL", fault_calls_set);
  const char* link = std::getenv("CORVANTH_FAULT_LINK");
  if (link != nullptr && *link != '\0') fault_link_error_set(std::atoi(link));
}
