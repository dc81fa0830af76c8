// Directories, and the durable steps built on them: a file copied and put on
// the disk, a directory's entries put on the disk, a directory removed with
// everything in it.  Every call that changes a file goes through the file
// layer's table of system calls (FileCalls).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// True if `name` is a directory.
bool dir_exists(const char* name);
// Makes the directory `name`; true if it was made.
[[nodiscard]] bool dir_make(const char* name);
// The names in the directory `name` (not "." and ".."), sorted; false if it
// cannot be read.
[[nodiscard]] bool dir_list(const char* name, std::vector<std::string>* names);
// Puts the directory's own entries (names made, renamed or removed in it) on
// the disk, so that a power loss cannot undo them.
[[nodiscard]] bool dir_sync(const char* name);
// A directory held open and locked (flock, exclusive) for as long as the
// object lives or until release: the writers of a game's orders.data take
// their turns under it.  The lock goes with the descriptor, so a process
// that dies leaves none behind, and nothing is created in the directory.
class DirLock {
 public:
  DirLock() = default;
  ~DirLock() { release(); }
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  // Opens and locks the directory `name` ("" for the current one), waiting
  // while another holds it; false, with errno set and nothing held, if it
  // cannot be opened or locked.
  [[nodiscard]] bool take(const char* name);
  bool held() const { return fd_ >= 0; }
  // Puts the directory's entries (a rename made under the lock) on the disk.
  [[nodiscard]] bool sync() const;
  // Unlocks and closes the directory; false if the close failed.
  bool release();

 private:
  int fd_ = -1;
};
// Removes `name` with everything in it (a file, or a directory tree); true
// also when there was nothing to remove.
[[nodiscard]] bool dir_remove_all(const char* name);

// Copies the file `from` to `to` (created or emptied) and puts the copy on
// the disk; false if any step failed (a partial copy is then removed).
[[nodiscard]] bool file_copy_synced(const char* from, const char* to);
// Creates `name` holding `bytes` and puts it on the disk.
[[nodiscard]] bool file_write_synced(const char* name, const std::string& bytes);
// Files written and still open, put on the disk together: a caller that
// makes several files writes them all first and then syncs them one after
// the other, which the disk does faster than a sync after each.
class SyncBatch {
 public:
  SyncBatch() = default;
  ~SyncBatch();  // closes the files not synced yet
  SyncBatch(const SyncBatch&) = delete;
  SyncBatch& operator=(const SyncBatch&) = delete;
  // Takes over the open file descriptor `fd` of a file written, to be synced
  // with the batch.  No advice is given here: the pages of a file written a
  // while ago may be on the disk already, and advice would drop them from
  // the system's cache, which the next reader (a front end reading the
  // report, the next turn reading its tables) would pay for.
  void add(int fd);
  // Opens the file `name` and takes it over as add() does; true also when
  // there is no such file.
  [[nodiscard]] bool add_named(const char* name);
  // Puts every file taken over on the disk (its bytes and size) and closes
  // it; false if any of that failed.
  [[nodiscard]] bool sync();

 private:
  std::vector<int> fds_;
};
// Is given each run of bytes that a copy reads, in order.
using FileBytesSeen = std::function<void(const void* bytes, std::size_t n)>;
// Copies `from` to `to`, synced with `batch` (on failure nothing is left
// under `to` and nothing goes to it).  `to` is made afresh with the
// permissions `mode` (whatever stood under the name is removed first, never
// written through), and `seen` is given every run of bytes copied.
[[nodiscard]] bool file_copy_new(const char* from, const char* to, unsigned mode, SyncBatch* batch,
                                 const FileBytesSeen& seen);
// Creates `name` afresh holding `bytes`, with the permissions `mode`, synced
// with `batch`, or at once when `batch` is null (on failure nothing is left
// under the name).
[[nodiscard]] bool file_write_new(const char* name, const std::string& bytes, unsigned mode,
                                  SyncBatch* batch);
// Creates or empties `name` without syncing it: a marker whose only content
// is its name, which the sync of its directory puts on the disk.
[[nodiscard]] bool file_make_empty(const char* name);
// The whole file, or false if it cannot be read.
[[nodiscard]] bool file_read_all(const char* name, std::string* bytes);
// As file_read_all, but only a plain file, never read through a symbolic
// link (false, errno ELOOP or EINVAL, for anything else).
[[nodiscard]] bool file_read_plain(const char* name, std::string* bytes);
// Copies the plain file `from` (never through a symbolic link, as
// file_read_plain) to `to`, made afresh with the permissions `mode` less the
// umask (whatever stood under the name is removed first, and the new file is
// created exclusively, never through a link); `to` is synced with `batch`,
// or at once when `batch` is null, and `seen`, when given, is given every
// run of bytes copied.  False on failure, with nothing left under `to`.
[[nodiscard]] bool file_copy_plain_new(const char* from, const char* to, unsigned mode,
                                       SyncBatch* batch = nullptr,
                                       const FileBytesSeen* seen = nullptr);
// Puts what was written to the file `name` on the disk (its bytes and size;
// its times may follow later); true also when there is no such file.
[[nodiscard]] bool file_sync_named(const char* name);
// As file_sync_named for each of `names`, one after the other.
[[nodiscard]] bool files_sync_written(const std::vector<std::string>& names);
// True if anything at all stands under `name`, a dangling link included.
bool file_in_the_way(const char* name);
// True if `name` itself is a plain file (not a symbolic link to one).
bool file_is_plain(const char* name);
// The size of `name` in bytes, or -1 if there is no such file.
long file_size_of(const char* name);
