// The file layer: every byte the system reads or writes goes through here.
//
// A File is one open file seen through a cache of fixed-size blocks: reads
// and writes at any position work on the cached blocks, and changed bytes go
// to the operating system when a block leaves the cache, on flush, sync and
// close.  The tables re-sort their index on disk with many small reads and
// writes at nearby positions, which the cache turns into memory copies.
// Failures are reported as booleans.  Keeping all file access behind this
// class lets it be tuned or made to fail on purpose (see FileCalls)
// without touching the algorithms above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

struct stat;

enum class FileMode {
  kRead,          // existing file, reading ("rb")
  kUpdate,        // existing file, reading and writing ("r+b")
  kCreate,        // created or emptied, writing ("wb")
  kCreateUpdate,  // created or emptied, reading and writing ("w+b")
  kCreateNew,     // created, must not exist yet, reading and writing (exclusive)
  kAppend,        // created if missing, writing at its end ("ab")
};

class File {
 public:
  File();
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens `name`; false (and nothing open) on failure, also when `name` is a
  // directory, a FIFO or a socket (never waiting for one).  Closes any file open before.
  bool open(const char* name, FileMode mode);
  bool is_open() const { return fd_ >= 0; }
  // Writes back what the cache holds and closes the file; false if that
  // failed or none was open.
  bool close();

  // Reads up to `n` bytes; returns how many were read (fewer at end of file or on error).
  std::size_t read(void* buf, std::size_t n) {
    // Small reads inside the block of the latest access are plain copies.
    if (pos_ >= window_start_ && pos_ + static_cast<long>(n) <= window_end_) {
      std::memcpy(buf, window_ + (pos_ - window_start_), n);
      pos_ += static_cast<long>(n);
      return n;
    }
    return read_slow(buf, n);
  }
  // The next `n` bytes where the cache holds them, the position moved past
  // them, when they lie inside one block of the cache; null otherwise (the
  // end of the file, two blocks, a failed read), with the position unchanged,
  // and `read` then gives the bytes.  Valid until the next call on this file.
  const uint8_t* view(std::size_t n) {
    if (pos_ >= window_start_ && pos_ + static_cast<long>(n) <= window_end_) {
      const uint8_t* at = window_ + (pos_ - window_start_);
      pos_ += static_cast<long>(n);
      return at;
    }
    return view_slow(n);
  }
  // Writes `n` bytes; false if not all of them could be written.
  bool write(const void* buf, std::size_t n);
  // Reads one byte: 0 to 255, or -1 at end of file or on error.
  int get() {
    uint8_t byte;
    return read(&byte, 1) == 1 ? byte : -1;
  }
  // Writes one byte; false on failure.
  bool put(uint8_t byte);

  // Moves the position; false on failure.  Positions beyond the end are allowed.
  bool seek(long offset, int whence = SEEK_SET) {
    // To a position from the start: the one kind the record files ask for.
    if (whence == SEEK_SET && offset >= 0 && is_open()) {
      pos_ = offset;
      return true;
    }
    return seek_slow(offset, whence);
  }
  // The current position, or -1 on failure.
  long tell() { return is_open() ? pos_ : -1; }
  // The size of the file in bytes, or -1 on failure; the position is unchanged.
  long size();
  // True once a read of the disk failed since the file was opened: a read
  // that gave fewer bytes than asked for then says nothing of the file's end.
  bool read_failed() const;
  // Hands every changed byte to the operating system; false if that, or any
  // earlier write-back since the file was opened, failed: a failure stays
  // until the file is closed, and the close reports it too.
  bool flush();
  // Flushes and asks the operating system to put the data on the disk (its
  // bytes and its size; its times may follow later).
  bool sync();
  // Says that the file, now open, is written from start to end and synced
  // once complete: every run of 256 KiB then goes to the operating system
  // as soon as it is filled, its way to the disk begun, and its blocks serve
  // the bytes that follow, so the sync waits only for what is still under
  // way.  Not for a file opened to append.
  void will_sync();

  // Reads one text line the way a DOS program reads a file in text mode: at
  // most cap - 1 bytes, stopping after a line end; a carriage return before a
  // line feed is dropped, so CR LF and LF both end a line as "\n".  Stores a
  // zero byte after the bytes read and returns their count (zero bytes in the
  // line count too), or -1 at end of file with nothing read.  cap must be at least 2.
  int read_line(char* buf, int cap);

  // Writes formatted text; false on failure.
  bool print(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  struct Cache;
  bool write_blocks(const void* buf, std::size_t n);
  bool append_through(const void* buf, std::size_t n);
  std::size_t read_slow(void* buf, std::size_t n);
  const uint8_t* view_slow(std::size_t n);
  bool seek_slow(long offset, int whence);
  // Makes `bytes`, the cached block `index`, the block of the latest access,
  // clearing the bytes from `*valid` up to the end of the file or the block
  // first (`*valid` is moved past them).
  void set_window(uint8_t* bytes, long index, long* valid);
  void clear_window();

  int fd_ = -1;
  bool readable_ = false;
  bool writable_ = false;
  bool append_ = false;
  long pos_ = 0;
  std::unique_ptr<Cache> cache_;
  // The readable bytes [window_start_, window_end_) of the latest block, at window_.
  const uint8_t* window_ = nullptr;
  long window_start_ = 0;
  long window_end_ = 0;
};

// A buffer of kFileRunBytes for a run of bytes on its way to or from the
// system, one per thread, which the cache also uses to write its runs back:
// valid until the next call of the file layer in the thread.  One buffer
// for every such use, so that its memory is touched for the first time
// once.  Null once the thread's objects are being destroyed at its end.
inline constexpr long kFileRunBytes = 256L << 10;
uint8_t* file_run_buffer();

// True if `name` can be opened for reading.
bool file_exists(const char* name);
// Deletes `name`; true on success.
bool file_remove(const char* name);
// Renames `from` over `to` (replacing it atomically); true on success.
bool file_rename(const char* from, const char* to);
// Creates an empty file that must not exist yet, in one atomic step.
// Returns 0 when created, 1 when it existed already, -1 when it cannot be created.
int file_create_exclusive(const char* name);
// Opens `f` on a scratch file `name` made afresh for reading and writing:
// whatever stands under the name goes first (a link is removed, never
// followed), then the file is created exclusively, so an existing file or a
// link planted there is never written through.  False if it cannot be made.
bool file_create_scratch(File& f, const char* name);


// The system calls through which the file layer reads and changes files,
// one table.
// The program always uses the operating system's own; a test build puts a
// table of its own in place (file_calls_set) to make a chosen call fail or
// end the process, below the block cache, where a crash or a full disk
// really strikes.  `buffered_write` is asked before every write into the
// cache (write, put, print); null means every such write is accepted.
struct FileCalls {
  int (*open)(const char* name, int flags, unsigned mode);
  long (*pwrite)(int fd, const void* buf, std::size_t n, long offset);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* name);
  int (*mkdir)(const char* name, unsigned mode);
  int (*rmdir)(const char* name);
  bool (*buffered_write)();
  // A second name `to` for the file `from` (a hard link).
  int (*link)(const char* from, const char* to);
  // Puts a file's bytes, and what reading them back needs (its size), on
  // the disk; its times may follow later.
  int (*fdatasync)(int fd);
  // Asks the operating system to begin putting bytes [offset, offset + n)
  // of a file (n 0: to its end), just handed to it, on the disk without
  // waiting for them, so that a later sync waits only for what is still
  // under way.  Mere advice: its result is never a failure of the write.
  int (*write_behind)(int fd, long offset, long n);
  // The calls that read: up to n bytes at offset, a file's status, the
  // end of a descriptor, and a lock on the file (flock).
  long (*pread)(int fd, void* buf, std::size_t n, long offset);
  int (*fstat)(int fd, struct stat* st);
  int (*close)(int fd);
  int (*flock)(int fd, int operation);
};
// Hands the bytes [offset, offset + n) of `fd`, just written, to the
// table's write_behind (its result is of no consequence).
void file_write_behind(int fd, long offset, long n);
// The operating system's calls.
const FileCalls& file_system_calls();
// The table in use.
const FileCalls& file_calls();
// Puts `calls` in place (null: the operating system's again).  The table
// must outlive its use.
void file_calls_set(const FileCalls* calls);
