// Directories and durable copies, over the file layer's system calls.
#include "util/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
// read) into `to`, created or emptied; then hands it to `batch`, or syncs it
// when `sync` and closes it.  On failure nothing is left under `to`.
template <class Next>
bool write_file(const char* to, Next next, bool sync, SyncBatch* batch = nullptr) {
  int out = file_calls().open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return false;
  bool ok = true;
  long at = 0;
  // Large enough that a table of some megabytes takes few calls.
  char* buf = reinterpret_cast<char*>(file_run_buffer());
  for (;;) {
    long n = next(buf, kFileRunBytes);
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!write_at(out, buf, n, at)) {
      ok = false;
      break;
    }
    at += n;
  }
  // A file to be synced with its batch starts its way to the disk while the
  // next one is made.  Its pages are still waiting to be written, so the
  // advice drops none of them from the system's cache.
  if (ok && batch != nullptr) {
    if (at > 0) file_write_behind(out, 0, at);
    batch->add(out);
    return true;
  }
  ok = ok && (!sync || file_calls().fdatasync(out) == 0);
  // A copy not synced now (a table the turn is about to write) starts its
  // way to the disk in the background.
  if (ok && !sync) file_sync_behind(out, at);
  ok = ::close(out) == 0 && ok;
  if (!ok) file_calls().unlink(to);
  return ok;
}

bool copy_file(const char* from, const char* to, bool sync, SyncBatch* batch = nullptr) {
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool ok = write_file(
      to,
      [in](char* buf, long cap) -> long {
        for (;;) {
          ssize_t r = ::read(in, buf, static_cast<std::size_t>(cap));
          if (r < 0 && errno == EINTR) continue;
          return static_cast<long>(r);
        }
      },
      sync, batch);
  ::close(in);
  return ok;
}

bool write_bytes(const char* name, const std::string& bytes, bool sync, SyncBatch* batch = nullptr) {
  std::size_t at = 0;
  return write_file(
      name,
      [&](char* buf, long cap) -> long {
        std::size_t n = std::min(bytes.size() - at, static_cast<std::size_t>(cap));
        std::copy(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n), buf);
        at += n;
        return static_cast<long>(n);
      },
      sync, batch);
}

// The refusals of a file system that cannot or may not give a file a
// second name; any other failure (a full disk, an I/O error) is one.
bool link_refused(int error) {
  return error == EXDEV || error == EPERM || error == EMLINK || error == ENOTSUP ||
         error == EOPNOTSUPP;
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

bool DirLock::take(const char* name) {
  release();
  int fd = ::open(name[0] == '\0' ? "." : name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int rc;
  while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  }
  fd_ = fd;
  return true;
}

bool DirLock::sync() const {
  return fd_ >= 0 && file_calls().fsync(fd_) == 0;
}

bool DirLock::release() {
  if (fd_ < 0) return true;
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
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

bool file_copy_synced(const char* from, const char* to) { return copy_file(from, to, true); }

bool file_copy_unsynced(const char* from, const char* to) { return copy_file(from, to, false); }

bool file_write_synced(const char* name, const std::string& bytes) {
  return write_bytes(name, bytes, true);
}

SyncBatch::~SyncBatch() {
  for (int fd : fds_) ::close(fd);
}

void SyncBatch::add(int fd) { fds_.push_back(fd); }

bool SyncBatch::add_named(const char* name) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  add(fd);
  return true;
}

bool SyncBatch::sync() {
  bool ok = true;
  for (int fd : fds_) {
    ok = ok && file_calls().fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
  }
  fds_.clear();
  return ok;
}

bool file_copy(const char* from, const char* to, SyncBatch* batch) {
  return copy_file(from, to, false, batch);
}

bool file_write(const char* name, const std::string& bytes, SyncBatch* batch) {
  return write_bytes(name, bytes, false, batch);
}

bool file_make_empty(const char* name) {
  int fd = file_calls().open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (::close(fd) != 0) {
    file_calls().unlink(name);
    return false;
  }
  return true;
}

bool file_share(const char* from, const char* to, Shared* how) {
  // A file under `to` could be a name of another one (an earlier link):
  // it is removed, not emptied.
  if (file_calls().unlink(to) != 0 && errno != ENOENT) return false;
  if (file_calls().link(from, to) == 0) {
    if (how != nullptr) *how = Shared::kLinked;
    return true;
  }
  if (!link_refused(errno)) return false;
  if (how != nullptr) *how = Shared::kCopied;
  return file_copy_synced(from, to);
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
  bool ok = file_calls().fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

bool files_sync_written(const std::vector<std::string>& names) {
  SyncBatch batch;
  for (const std::string& n : names) {
    if (!batch.add_named(n.c_str())) return false;
  }
  return batch.sync();
}

bool file_in_the_way(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0;
}

bool file_is_plain(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0 && S_ISREG(st.st_mode);
}

long file_names_of(const char* name) {
  struct stat st;
  if (::lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<long>(st.st_nlink);
}
