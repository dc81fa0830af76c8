// Directories and durable copies, over the file layer's system calls.
#include "util/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/file.h"

namespace {

// Writes `n` bytes at `offset`; false if not all of them could be written.
bool write_at(int fd, const char* buf, long n, long offset) {
  long done = 0;
  while (done < n) {
    long w = file_calls().pwrite(fd, buf + done, static_cast<std::size_t>(n - done), offset + done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += w;
  }
  return true;
}

// Writes what `next` hands out (until it gives 0 bytes; negative: a failed
// read) into `to`, created or emptied, then syncs and closes it.
template <class Next>
bool write_synced(const char* to, Next next) {
  int out = file_calls().open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return false;
  bool ok = true;
  long at = 0;
  static char buf[1 << 16];
  for (;;) {
    long n = next(buf, static_cast<long>(sizeof buf));
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!write_at(out, buf, n, at)) {
      ok = false;
      break;
    }
    at += n;
  }
  ok = ok && file_calls().fsync(out) == 0;
  ok = ::close(out) == 0 && ok;
  if (!ok) file_calls().unlink(to);
  return ok;
}

}  // namespace

bool dir_exists(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool dir_make(const char* name) { return file_calls().mkdir(name, 0777) == 0; }

bool dir_list(const char* name, std::vector<std::string>* names) {
  names->clear();
  DIR* d = ::opendir(name);
  if (d == nullptr) return false;
  while (const dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names->push_back(n);
  }
  ::closedir(d);
  std::sort(names->begin(), names->end());
  return true;
}

bool dir_sync(const char* name) {
  int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = file_calls().fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool dir_remove_all(const char* name) {
  struct stat st;
  if (::lstat(name, &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return file_calls().unlink(name) == 0;
  std::vector<std::string> names;
  if (!dir_list(name, &names)) return false;
  bool ok = true;
  for (const std::string& n : names) ok = dir_remove_all((std::string(name) + "/" + n).c_str()) && ok;
  return ok && file_calls().rmdir(name) == 0;
}

bool file_copy_synced(const char* from, const char* to) {
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool ok = write_synced(to, [in](char* buf, long cap) -> long {
    for (;;) {
      ssize_t r = ::read(in, buf, static_cast<std::size_t>(cap));
      if (r < 0 && errno == EINTR) continue;
      return static_cast<long>(r);
    }
  });
  ::close(in);
  return ok;
}

bool file_write_synced(const char* name, const std::string& bytes) {
  std::size_t at = 0;
  return write_synced(name, [&](char* buf, long cap) -> long {
    std::size_t n = std::min(bytes.size() - at, static_cast<std::size_t>(cap));
    std::copy(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n), buf);
    at += n;
    return static_cast<long>(n);
  });
}

bool file_read_all(const char* name, std::string* bytes) {
  bytes->clear();
  int in = ::open(name, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char buf[1 << 16];
  bool ok = true;
  for (;;) {
    ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    bytes->append(buf, static_cast<std::size_t>(r));
  }
  ::close(in);
  return ok;
}

long file_size_of(const char* name) {
  struct stat st;
  if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long>(st.st_size);
}

bool file_sync_named(const char* name) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  bool ok = file_calls().fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool file_in_the_way(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0;
}
