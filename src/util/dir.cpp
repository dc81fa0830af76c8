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
#include "util/io_failure.h"

namespace {

// Writes `n` bytes at `offset`; false if not all of them could be written.
bool write_at(int fd, const char* buf, long n, long offset) {
  // One call may take only part of the bytes: if 3000 of 8192 are written, the next call starts at
  // buf + 3000 and offset + 3000.
  long done = 0;
  while (done < n) {
    long w = file_calls().pwrite(fd, buf + done, static_cast<std::size_t>(n - done), offset + done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that takes 0 bytes sets no errno, so ENOSPC stands in for it; otherwise a stale
      // error would be noted.
      io_failure_note_fd(fd, "pwrite", w < 0 ? errno : ENOSPC);
      return false;
    }
    done += w;
  }
  return true;
}

// Writes what `next` hands out (until it gives 0 bytes; negative: a failed
// read) into `to`, created or emptied; then hands it to `batch`, or syncs it
// when `sync` and closes it.  On failure nothing is left under `to`.
// `fresh`: the file is made afresh with the permissions `mode` (whatever
// stood under the name is removed first, never written through).
template <class Next>
bool write_file(const char* to, Next next, bool sync, SyncBatch* batch = nullptr,
                bool fresh = false, unsigned mode = 0666) {
  // ENOENT only means the name was free already. Any other failure stops here, before anything is
  // created.
  if (fresh && file_calls().unlink(to) != 0 && errno != ENOENT) {
    io_failure_note(to, "unlink", errno);
    return false;
  }
  // O_EXCL makes the open fail if something has taken the name since the unlink, and O_NOFOLLOW
  // refuses a symbolic link there.
  int flags = fresh ? O_CREAT | O_EXCL | O_NOFOLLOW : O_CREAT | O_TRUNC;
  int out = file_calls().open(to, O_WRONLY | flags | O_CLOEXEC, mode);
  if (out < 0) {
    io_failure_note(to, "open", errno);
    return false;
  }
  bool ok = true;
  long at = 0;
  // Large enough that a table of some megabytes takes few calls.
  char* buf = reinterpret_cast<char*>(file_run_buffer());
  if (buf == nullptr) {
    ::close(out);
    file_calls().unlink(to);
    return false;
  }
  for (;;) {
    long n = next(buf, kFileRunBytes);
    // A failed read ends the loop as the end of the data does; only ok tells a cut-off file from a
    // whole one.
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
    // From here the batch owns the descriptor and closes it. The data is not known to be on disk
    // until SyncBatch::sync returns true, and `sync` plays no part.
    batch->add(out);
    return true;
  }
  if (ok && sync && file_calls().fdatasync(out) != 0) {
    io_failure_note(to, "fdatasync", errno);
    ok = false;
  }
  // The close stands first in the condition so that it also runs after an earlier failure, whose
  // note is then kept.
  if (file_calls().close(out) != 0 && ok) {
    io_failure_note(to, "close", errno);
    ok = false;
  }
  if (!ok) file_calls().unlink(to);
  return ok;
}

// Opens `name` for reading: 0 or more, or -1.  `plain_only`: never through a
// symbolic link, and only a plain file (anything else fails, ELOOP or
// EINVAL).
int open_to_read(const char* name, bool plain_only) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so the fstat below gets the
  // chance to turn it down.
  int flags = O_RDONLY | O_CLOEXEC | (plain_only ? O_NOFOLLOW | O_NONBLOCK : 0);
  int fd = file_calls().open(name, flags, 0);
  if (fd < 0 || !plain_only) return fd;
  struct stat st;
  bool known = file_calls().fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    // Saved before the close, which may change errno; callers note or test the errno left here.
    int error = known ? EINVAL : errno;
    (void)file_calls().close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Feeds write_file from a reader that keeps its own offset in `from`. `seen` gets each piece in
// file order before it is written, so it may have seen bytes of a copy that then fails.
bool copy_file(const char* from, const char* to, bool sync, SyncBatch* batch = nullptr,
               bool fresh = false, unsigned mode = 0666, const FileBytesSeen* seen = nullptr,
               bool plain_only = false) {
  int in = open_to_read(from, plain_only);
  if (in < 0) {
    io_failure_note(from, "open", errno);
    return false;
  }
  long at = 0;
  bool ok = write_file(
      to,
      [in, seen, from, &at](char* buf, long cap) -> long {
        for (;;) {
          long r = file_calls().pread(in, buf, static_cast<std::size_t>(cap), at);
          if (r < 0 && errno == EINTR) continue;
          if (r < 0) io_failure_note(from, "pread", errno);
          if (r > 0 && seen != nullptr) (*seen)(buf, static_cast<std::size_t>(r));
          if (r > 0) at += r;
          return r;
        }
      },
      sync, batch, fresh, mode);
  // A failing close says the reads may not have been what the file holds.
  if (file_calls().close(in) != 0 && ok) {
    io_failure_note(from, "close", errno);
    (void)file_calls().unlink(to);
    ok = false;
  }
  return ok;
}

// Hands the string out in slices of at most `cap` bytes. Once `at` reaches the size the slice is 0
// bytes long, which ends write_file's loop, so an empty string makes an empty file.
bool write_bytes(const char* name, const std::string& bytes, bool sync, SyncBatch* batch = nullptr,
                 bool fresh = false, unsigned mode = 0666) {
  std::size_t at = 0;
  return write_file(
      name,
      [&](char* buf, long cap) -> long {
        std::size_t n = std::min(bytes.size() - at, static_cast<std::size_t>(cap));
        std::copy(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n), buf);
        at += n;
        return static_cast<long>(n);
      },
      sync, batch, fresh, mode);
}

}  // namespace

// Follows symbolic links, so a link to a directory counts; a name that cannot be examined gives
// false.
bool dir_exists(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes one level only. A directory that is already there is a failure too (EEXIST), so callers
// that allow one must check first.
bool dir_make(const char* name) {
  if (file_calls().mkdir(name, 0777) == 0) return true;
  io_failure_note(name, "mkdir", errno);
  return false;
}

// Sorted by byte value, so the result does not depend on the order the file system keeps. If the
// directory cannot be opened, `names` is left empty.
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

// Puts the directory's entries on disk: names created, renamed or removed. Syncing a file's data
// does not promise that for its name.
bool dir_sync(const char* name) {
  int fd = file_calls().open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    io_failure_note(name, "open", errno);
    return false;
  }
  bool ok = file_calls().fsync(fd) == 0;
  if (!ok) io_failure_note(name, "fsync", errno);
  if (file_calls().close(fd) != 0 && ok) {
    io_failure_note(name, "close", errno);
    ok = false;
  }
  return ok;
}

// Waits until no other holder has the directory locked. The lock lives as long as the open
// descriptor in fd_, and one already held is given up first, even if the new one then fails.
bool DirLock::take(const char* name) {
  release();
  int fd = ::open(name[0] == '\0' ? "." : name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int rc;
  while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    // Keeps flock's error for the caller across the close.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  }
  fd_ = fd;
  return true;
}

// Syncs through the descriptor that holds the lock, so it fails when no lock is held.
bool DirLock::sync() const {
  return fd_ >= 0 && file_calls().fsync(fd_) == 0;
}

// Closing the descriptor drops the lock. fd_ is reset first, so a second call finds nothing to do
// and returns true.
bool DirLock::release() {
  if (fd_ < 0) return true;
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

// A name that does not exist counts as removed. lstat makes a symbolic link go as a link, leaving
// its target alone.
bool dir_remove_all(const char* name) {
  struct stat st;
  if (::lstat(name, &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return file_calls().unlink(name) == 0;
  std::vector<std::string> names;
  if (!dir_list(name, &names)) return false;
  bool ok = true;
  // The call stands left of && so that the remaining entries are still removed after one fails.
  for (const std::string& n : names) ok = dir_remove_all((std::string(name) + "/" + n).c_str()) && ok;
  return ok && file_calls().rmdir(name) == 0;
}

bool file_copy_synced(const char* from, const char* to) { return copy_file(from, to, true); }

bool file_write_synced(const char* name, const std::string& bytes) {
  return write_bytes(name, bytes, true);
}

// Closes what sync never reached; after sync the list is empty. Nothing is synced here.
SyncBatch::~SyncBatch() {
  for (int fd : fds_) (void)file_calls().close(fd);
}

void SyncBatch::add(int fd) { fds_.push_back(fd); }

// A missing file counts as done and adds nothing. Reading rights are enough, since fdatasync needs
// no writable descriptor.
bool SyncBatch::add_named(const char* name) {
  int fd = file_calls().open(name, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT;
  add(fd);
  return true;
}

// After the first failure the rest are closed without being synced. Either way the batch ends up
// empty.
bool SyncBatch::sync() {
  bool ok = true;
  for (int fd : fds_) {
    if (ok && file_calls().fdatasync(fd) != 0) {
      io_failure_note_fd(fd, "fdatasync", errno);
      ok = false;
    }
    if (ok) {
      ok = io_failure_close(fd);
    } else {
      (void)file_calls().close(fd);  // the first failure is the one noted
    }
  }
  fds_.clear();
  return ok;
}

// Passes no sync of its own: the copy reaches the disk for certain only through `batch`.
bool file_copy_new(const char* from, const char* to, unsigned mode, SyncBatch* batch,
                   const FileBytesSeen& seen) {
  return copy_file(from, to, false, batch, true, mode, &seen);
}

// Without a batch the file is synced before this returns; with one, that waits for the batch's
// sync.
bool file_write_new(const char* name, const std::string& bytes, unsigned mode, SyncBatch* batch) {
  return write_bytes(name, bytes, batch == nullptr, batch, true, mode);
}

// An existing file is emptied in place, and nothing is synced.
bool file_make_empty(const char* name) {
  int fd = file_calls().open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    io_failure_note(name, "open", errno);
    return false;
  }
  if (file_calls().close(fd) != 0) {
    io_failure_note(name, "close", errno);
    file_calls().unlink(name);
    return false;
  }
  return true;
}

namespace {

// After a failed read `bytes` keeps what came before it, so use it only when the result is true.
bool read_all(const char* name, std::string* bytes, bool plain_only) {
  bytes->clear();
  int in = open_to_read(name, plain_only);
  if (in < 0) return false;
  char buf[1 << 16];
  bool ok = true;
  for (long at = 0;;) {
    long r = file_calls().pread(in, buf, sizeof buf, at);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    bytes->append(buf, static_cast<std::size_t>(r));
    at += r;
  }
  ok = file_calls().close(in) == 0 && ok;
  return ok;
}

}  // namespace

bool file_read_all(const char* name, std::string* bytes) { return read_all(name, bytes, false); }

bool file_read_plain(const char* name, std::string* bytes) { return read_all(name, bytes, true); }

bool file_copy_plain_new(const char* from, const char* to, unsigned mode, SyncBatch* batch,
                         const FileBytesSeen* seen) {
  return copy_file(from, to, batch == nullptr, batch, true, mode, seen, true);
}

// -1 means missing or not a regular file, while 0 is an empty file. Links are followed.
long file_size_of(const char* name) {
  struct stat st;
  if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long>(st.st_size);
}

// A missing file has nothing to sync and counts as success.
bool file_sync_named(const char* name) {
  int fd = file_calls().open(name, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    io_failure_note(name, "open", errno);
    return false;
  }
  bool ok = file_calls().fdatasync(fd) == 0;
  if (!ok) io_failure_note(name, "fdatasync", errno);
  if (file_calls().close(fd) != 0 && ok) {
    io_failure_note(name, "close", errno);
    ok = false;
  }
  return ok;
}

// Opens every file before syncing the first, so it holds one descriptor per existing name. If one
// cannot be opened, none is synced and the batch's destructor closes the others.
bool files_sync_written(const std::vector<std::string>& names) {
  SyncBatch batch;
  for (const std::string& n : names) {
    if (!batch.add_named(n.c_str())) return false;
  }
  return batch.sync();
}

// lstat also finds a symbolic link whose target is missing, which stat would report as absent.
bool file_in_the_way(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0;
}

// A link to a regular file is not plain here, though file_size_of accepts one.
bool file_is_plain(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0 && S_ISREG(st.st_mode);
}

