// The file layer: a block cache over POSIX file descriptors, changing files
// only through the table of system calls.
#include "util/file.h"

#include "util/io_failure.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <string>
#include <vector>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

int sys_open(const char* name, int flags, unsigned mode) {
  return ::open(name, flags, static_cast<mode_t>(mode));
}
long sys_pwrite(int fd, const void* buf, std::size_t n, long offset) {
  return static_cast<long>(::pwrite(fd, buf, n, static_cast<off_t>(offset)));
}
int sys_mkdir(const char* name, unsigned mode) { return ::mkdir(name, static_cast<mode_t>(mode)); }
// Dropping pages that are still to be written starts their write-back at
// once; the pages themselves stay cached while they are dirty or on their
// way to the disk, which they are as the call returns.
int sys_write_behind(int fd, long offset, long n) {
  return ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(n), POSIX_FADV_DONTNEED);
}

long sys_pread(int fd, void* buf, std::size_t n, long offset) {
  return static_cast<long>(::pread(fd, buf, n, static_cast<off_t>(offset)));
}

constexpr FileCalls kSystemCalls{sys_open,  sys_pwrite, ::fsync,  ::rename,   ::unlink,
                                 sys_mkdir, ::rmdir,    nullptr,  ::link,     ::fdatasync,
                                 sys_write_behind,      sys_pread, ::fstat, ::close, ::flock};
const FileCalls* g_calls = &kSystemCalls;

constexpr long kBlockSize = 16384;       // bytes of one cached block
constexpr std::size_t kMaxBlocks = 256;  // at most 4 MiB cached per open file
constexpr std::size_t kRunBlocks = 16;   // at most 256 KiB written back in one call
constexpr long kRunBytes = kFileRunBytes;  // a run, as the buffer for runs holds it
static_assert(static_cast<long>(kRunBlocks) * kBlockSize == kRunBytes);
// From this many cached blocks on, blocks written behind are used again
// before new memory is taken.
constexpr std::size_t kSpareFrom = kRunBlocks;

int open_flags(FileMode mode) {
  switch (mode) {
    case FileMode::kRead: return O_RDONLY;
    case FileMode::kUpdate: return O_RDWR;
    case FileMode::kCreate: return O_WRONLY | O_CREAT | O_TRUNC;
    case FileMode::kCreateUpdate: return O_RDWR | O_CREAT | O_TRUNC;
    case FileMode::kCreateNew: return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    case FileMode::kAppend: return O_WRONLY | O_CREAT | O_APPEND;
  }
  return O_RDONLY;
}

// Reads up to n bytes at offset; the count read (short at end of file), or -1.
long pread_all(int fd, uint8_t* buf, long n, long offset) {
  long done = 0;
  while (done < n) {
    long r = g_calls->pread(fd, buf + done, static_cast<std::size_t>(n - done), offset + done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += r;
  }
  return done;
}

bool pwrite_all(int fd, const uint8_t* buf, long n, long offset) {
  long done = 0;
  while (done < n) {
    long w = g_calls->pwrite(fd, buf + done, static_cast<std::size_t>(n - done), offset + done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      io_failure_note_fd(fd, "pwrite", w < 0 ? errno : ENOSPC);
      return false;
    }
    done += w;
  }
  return true;
}

// A file only read, and read from start to end, keeps this many blocks: it
// seldom comes back to the bytes it has passed.
constexpr std::size_t kOnwardBlocks = 4;

}  // namespace

// The cached blocks of one open file and its size as the program sees it
// (written bytes count at once, before they reach the disk).
struct File::Cache {
  struct Block {
    long index = -1;                  // block number in the file
    std::unique_ptr<uint8_t[]> bytes;  // kBlockSize bytes
    long dirty_lo = 0;                // changed bytes [dirty_lo, dirty_hi) of the block
    long dirty_hi = 0;
    // Bytes [0, valid) of the block hold the file's bytes (read from the
    // disk, written, or zero where neither stands); the rest is made zero
    // only when the file reaches into it, so a block that is only written
    // is never cleared first.
    long valid = 0;
    uint64_t used = 0;                // last access, for eviction
  };

  // Makes bytes [0, upto) of `b` valid, zero where they were not.
  static void cover(Block& b, long upto) {
    if (upto <= b.valid) return;
    std::memset(b.bytes.get() + b.valid, 0, static_cast<std::size_t>(upto - b.valid));
    b.valid = upto;
  }

  int fd = -1;
  bool readable = false;  // blocks can be filled from the disk
  bool writable = false;
  // The block filled latest from the disk, and how many were filled one
  // after the other just before it (a file read from start to end).
  long last_fill = -2;
  long onward = 0;
  // Written from start to end and synced at the end (File::will_sync);
  // never for a file opened to append, which takes every write at its end
  // in the order written.
  bool behind = false;
  bool append = false;  // opened to append
  long size = 0;       // logical size of the file
  long disk_size = 0;  // bytes known to stand on the disk
  // A write-back failed: the file stays failed until it is closed, and every
  // flush, sync and the close say so.
  bool failed = false;
  // A read of the disk failed: what was read stops short of the file's end.
  bool read_failed = false;
  uint64_t clock = 0;
  int last = -1;  // slot of the latest access
  std::vector<Block> slots;
  // Slots written behind, in the order written; those before spare_taken
  // have been looked at.
  std::vector<int> spare;
  std::size_t spare_taken = 0;
  // Block number -> slot: a table for the first kNearBlocks blocks (-1 when
  // not cached), a map for blocks beyond them (a write far past the end).
  static constexpr long kNearBlocks = 1L << 18;  // 4 GiB of file
  std::vector<int> near;
  std::unordered_map<long, int> far;

  int slot_of(long index) const {
    if (index < kNearBlocks) {
      return static_cast<std::size_t>(index) < near.size() ? near[static_cast<std::size_t>(index)] : -1;
    }
    auto it = far.find(index);
    return it == far.end() ? -1 : it->second;
  }
  void set_slot(long index, int slot) {
    if (index >= kNearBlocks) {
      if (slot < 0) {
        far.erase(index);
      } else {
        far[index] = slot;
      }
      return;
    }
    if (static_cast<std::size_t>(index) >= near.size()) near.resize(static_cast<std::size_t>(index) + 1, -1);
    near[static_cast<std::size_t>(index)] = slot;
  }

  bool write_back(Block& b) {
    if (b.dirty_hi <= b.dirty_lo) return true;
    long at = b.index * kBlockSize + b.dirty_lo;
    bool ok = pwrite_all(fd, b.bytes.get() + b.dirty_lo, b.dirty_hi - b.dirty_lo, at);
    if (!ok) {
      // The bytes stay changed in the cache: a later write-back tries them again.
      failed = true;
      return false;
    }
    if (at + (b.dirty_hi - b.dirty_lo) > disk_size) disk_size = at + (b.dirty_hi - b.dirty_lo);
    b.dirty_lo = b.dirty_hi = 0;
    return true;
  }

  // Writes back `first` together with the cached blocks after it whose
  // changed bytes continue its own without a gap (a file written from start
  // to end), in one call: the operating system takes one large write much
  // faster than many of a block each.  The blocks stay cached, unchanged.
  bool write_back_run(Block& first) {
    Block* run[kRunBlocks];
    std::size_t n = 0;
    run[n++] = &first;
    while (n < kRunBlocks && run[n - 1]->dirty_hi == kBlockSize &&
           run[n - 1]->dirty_lo < run[n - 1]->dirty_hi) {
      int found = slot_of(run[n - 1]->index + 1);
      if (found < 0) break;
      Block& next = slots[static_cast<std::size_t>(found)];
      if (next.dirty_lo != 0 || next.dirty_hi <= next.dirty_lo) break;
      run[n++] = &next;
    }
    uint8_t* staging = n == 1 ? nullptr : file_run_buffer();
    if (staging == nullptr) {
      bool ok = true;
      for (std::size_t i = 0; i < n; ++i) ok = write_back(*run[i]) && ok;
      return ok;
    }
    long at = first.index * kBlockSize + first.dirty_lo;
    long len = 0;
    for (std::size_t i = 0; i < n; ++i) {
      Block& b = *run[i];
      std::memcpy(staging + len, b.bytes.get() + b.dirty_lo,
                  static_cast<std::size_t>(b.dirty_hi - b.dirty_lo));
      len += b.dirty_hi - b.dirty_lo;
    }
    if (!pwrite_all(fd, staging, len, at)) {
      // The bytes stay changed in the cache: a later write-back tries them again.
      failed = true;
      return false;
    }
    for (std::size_t i = 0; i < n; ++i) run[i]->dirty_lo = run[i]->dirty_hi = 0;
    if (at + len > disk_size) disk_size = at + len;
    return true;
  }

  // The block `index` made the latest access where it is cached; null where not.
  Block* cached(long index) {
    int found = slot_of(index);
    if (found < 0) return nullptr;
    last = found;
    Block& b = slots[static_cast<std::size_t>(found)];
    b.used = ++clock;
    return &b;
  }

  // A file written from start to end goes to the operating system, and on
  // its way to the disk, in runs as they fill, while the program goes on:
  // when `end` completes a run of whole changed blocks (the run's last
  // block), the run is written back now rather than at the close, so a
  // later sync waits only for what is still under way.
  // The run's first block may begin with bytes the file held already (the
  // start of a file opened to be filled): the run is written from its
  // first changed byte on.
  // Any other file that grows by whole blocks past what the disk holds
  // (records appended to a table) hands over its runs so too, without the
  // advice (nothing waits for its sync), and their blocks serve the next.
  void write_behind(const Block& end) {
    if ((end.index + 1) % static_cast<long>(kRunBlocks) != 0 || !whole(end)) return;
    long from = end.index + 1 - static_cast<long>(kRunBlocks);
    bool grown = !behind && !append && from * kBlockSize >= disk_size;
    if (!behind && !grown) return;
    for (long i = from; i < end.index; ++i) {
      int found = slot_of(i);
      if (found < 0) return;
      const Block& b = slots[static_cast<std::size_t>(found)];
      if (i == from && behind ? b.dirty_hi != kBlockSize || b.dirty_lo >= b.dirty_hi : !whole(b)) return;
    }
    Block& first = slots[static_cast<std::size_t>(slot_of(from))];
    if (!write_back_run(first)) return;
    if (behind) file_write_behind(fd, from * kBlockSize, kRunBytes);
    for (long i = from; i <= end.index; ++i) spare.push_back(slot_of(i));
  }
  // A slot for a block not cached: a new one while the cache is small, then
  // one of the blocks written behind that is still clean (a file written
  // from start to end seldom reads back what it wrote, and fresh memory
  // costs a page fault at every first touch), else the one used longest ago.
  // A file only read, onward from block to block, keeps a window of a few
  // blocks and fills the one used longest ago.
  int free_slot(bool onward_fill) {
    if (onward_fill && !writable && slots.size() >= kOnwardBlocks) return least_used();
    if (slots.size() >= kSpareFrom) {
      while (spare_taken < spare.size()) {
        int slot = spare[spare_taken++];
        if (spare_taken == spare.size()) {
          spare.clear();
          spare_taken = 0;
        }
        if (clean(slots[static_cast<std::size_t>(slot)])) return slot;
      }
      spare.clear();  // each was written again since
      spare_taken = 0;
    }
    if (slots.size() < kMaxBlocks) {
      // The memory first: when it cannot be had, the cache stays as it was.
      auto bytes = std::make_unique_for_overwrite<uint8_t[]>(kBlockSize);
      slots.emplace_back();
      slots.back().bytes = std::move(bytes);
      return static_cast<int>(slots.size() - 1);
    }
    int slot = least_used();
    write_back_run(slots[static_cast<std::size_t>(slot)]);
    return slot;
  }
  int least_used() const {
    int slot = 0;
    for (std::size_t i = 1; i < slots.size(); ++i) {
      if (slots[i].used < slots[static_cast<std::size_t>(slot)].used) slot = static_cast<int>(i);
    }
    return slot;
  }
  // How many of the `n` bytes from `pos`, the start of a block, lie in
  // blocks not cached (0 when `pos` is inside a block).
  long uncached_from(long pos, long n) const {
    if (pos % kBlockSize != 0) return 0;
    long run = 0;
    while (run < n && slot_of((pos + run) / kBlockSize) < 0) run += kBlockSize;
    return std::min(run, n);
  }
  static bool whole(const Block& b) { return b.dirty_lo == 0 && b.dirty_hi == kBlockSize; }
  static bool clean(const Block& b) { return b.dirty_hi <= b.dirty_lo; }

  // The cached block `index`, read from the disk when it is not cached yet;
  // null if it cannot be read.
  Block* block(long index) {
    if (last >= 0 && slots[static_cast<std::size_t>(last)].index == index) {
      Block& b = slots[static_cast<std::size_t>(last)];
      b.used = ++clock;
      return &b;
    }
    if (Block* b = cached(index)) return b;
    // Reading onward: the block after the one filled latest, after a few
    // such blocks in a row.
    onward = index == last_fill + 1 ? onward + 1 : 0;
    last_fill = index;
    int slot = free_slot(onward >= static_cast<long>(kOnwardBlocks));
    Block& b = slots[static_cast<std::size_t>(slot)];
    if (b.index >= 0) set_slot(b.index, -1);
    if (last == slot) last = -1;
    long start = index * kBlockSize;
    // A file opened for writing only is never read back: its blocks start
    // empty and only their changed bytes are written.  What the disk does not
    // hold reads as zero bytes.
    long got = 0;
    if (readable && start < disk_size) {
      got = pread_all(fd, b.bytes.get(), kBlockSize, start);
      if (got < 0) {
        read_failed = true;
        b.index = -1;
        last = -1;
        return nullptr;
      }
    }
    b.valid = got;
    b.index = index;
    b.dirty_lo = b.dirty_hi = 0;
    b.used = ++clock;
    set_slot(index, slot);
    last = slot;
    return &b;
  }

  bool flush() {
    std::vector<Block*> dirty;
    for (auto& b : slots) {
      if (b.dirty_hi > b.dirty_lo) dirty.push_back(&b);
    }
    std::sort(dirty.begin(), dirty.end(), [](Block* a, Block* b) { return a->index < b->index; });
    for (Block* b : dirty) write_back_run(*b);
    // A file that is never read keeps nothing of what it handed over: its
    // blocks serve the next bytes written (a log that grows by a flush now
    // and then keeps the memory of a few blocks).
    if (!readable) {
      for (Block* b : dirty) {
        if (clean(*b)) spare.push_back(static_cast<int>(b - slots.data()));
      }
    }
    return !failed;
  }
};

File::File() = default;

File::~File() { close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      readable_(other.readable_),
      writable_(other.writable_),
      append_(other.append_),
      pos_(std::exchange(other.pos_, 0)),
      cache_(std::move(other.cache_)),
      window_(other.window_),
      window_start_(other.window_start_),
      window_end_(other.window_end_) {
  other.clear_window();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    readable_ = other.readable_;
    writable_ = other.writable_;
    append_ = other.append_;
    pos_ = std::exchange(other.pos_, 0);
    cache_ = std::move(other.cache_);
    window_ = other.window_;
    window_start_ = other.window_start_;
    window_end_ = other.window_end_;
    other.clear_window();
  }
  return *this;
}

void File::set_window(uint8_t* bytes, long index, long* valid) {
  if (!readable_) return;
  window_ = bytes;
  window_start_ = index * kBlockSize;
  window_end_ = std::min(window_start_ + kBlockSize, cache_->size);
  long upto = window_end_ - window_start_;
  if (upto > *valid) {
    std::memset(bytes + *valid, 0, static_cast<std::size_t>(upto - *valid));
    *valid = upto;
  }
}

void File::clear_window() {
  window_ = nullptr;
  window_start_ = 0;
  window_end_ = 0;
}

bool File::open(const char* name, FileMode mode) {
  if (is_open()) close();
  // Without blocking, so that a FIFO in a file's place cannot hold the run:
  // the open returns at once and the file is refused below.
  int flags = open_flags(mode) | O_CLOEXEC | O_NONBLOCK;
  int fd = g_calls->open(name, flags, 0666);
  if (fd < 0) return false;
  struct stat st;
  if (g_calls->fstat(fd, &st) != 0) {
    int error = errno;
    (void)g_calls->close(fd);
    // A file this open made afresh is no one else's: it goes again.
    if ((flags & O_EXCL) != 0) (void)g_calls->unlink(name);
    errno = error;
    return false;
  }
  if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    int refused = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    (void)g_calls->close(fd);
    errno = refused;
    return false;
  }
  int status = ::fcntl(fd, F_GETFL);
  if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    (void)g_calls->close(fd);
    if ((flags & O_EXCL) != 0) (void)g_calls->unlink(name);
    return false;
  }
  cache_ = std::make_unique<Cache>();
  cache_->fd = fd;
  cache_->readable = mode != FileMode::kCreate && mode != FileMode::kAppend;
  cache_->writable = mode != FileMode::kRead;
  cache_->append = mode == FileMode::kAppend;
  cache_->size = cache_->disk_size = static_cast<long>(st.st_size);
  fd_ = fd;
  readable_ = cache_->readable;
  writable_ = mode != FileMode::kRead;
  append_ = mode == FileMode::kAppend;
  pos_ = append_ ? cache_->size : 0;
  return true;
}

bool File::close() {
  if (!is_open()) return false;
  bool ok = false;
  // Without memory to write the cached bytes back the close fails, as it
  // does when the write fails, and the descriptor is closed all the same
  // (a File is closed by its destructor, which must not throw).
  try {
    ok = cache_->flush();
  } catch (const std::bad_alloc&) {
  }
  // The first failure is the one noted.
  if (ok) {
    ok = io_failure_close(fd_);
  } else {
    (void)g_calls->close(fd_);
  }
  fd_ = -1;
  cache_.reset();
  clear_window();
  pos_ = 0;
  return ok;
}

std::size_t File::read_slow(void* buf, std::size_t n) {
  if (!is_open() || !readable_ || pos_ >= cache_->size) return 0;
  long want = std::min(static_cast<long>(n), cache_->size - pos_);
  auto* out = static_cast<uint8_t*>(buf);
  long done = 0;
  while (done < want) {
    // From a block on of which the cache holds nothing, a block or more (a
    // table's index read whole) comes from the system straight into the
    // caller's memory; a short read leaves it to the blocks.
    long run = cache_->uncached_from(pos_, want - done);
    if (run >= kBlockSize && pread_all(fd_, out + done, run, pos_) == run) {
      done += run;
      pos_ += run;
      continue;
    }
    Cache::Block* b = cache_->block(pos_ / kBlockSize);
    if (b == nullptr) {
      clear_window();
      break;
    }
    set_window(b->bytes.get(), b->index, &b->valid);
    long off = pos_ % kBlockSize;
    long chunk = std::min(want - done, kBlockSize - off);
    std::memcpy(out + done, b->bytes.get() + off, static_cast<std::size_t>(chunk));
    done += chunk;
    pos_ += chunk;
  }
  return static_cast<std::size_t>(done);
}

const uint8_t* File::view_slow(std::size_t n) {
  if (!is_open() || !readable_ || pos_ > cache_->size - static_cast<long>(n)) return nullptr;
  long index = pos_ / kBlockSize;
  long off = pos_ % kBlockSize;
  if (off + static_cast<long>(n) > kBlockSize) return nullptr;
  // (Records read in key order land in blocks all over the file, mostly cached.)
  Cache::Block* b = cache_->cached(index);
  if (b == nullptr) b = cache_->block(index);
  if (b == nullptr) {
    clear_window();
    return nullptr;
  }
  set_window(b->bytes.get(), b->index, &b->valid);
  pos_ += static_cast<long>(n);
  return b->bytes.get() + off;
}

bool File::write(const void* buf, std::size_t n) {
  if (!is_open() || !writable_) return false;
  if (n == 0) return true;
  return write_blocks(buf, n);
}

bool File::write_blocks(const void* buf, std::size_t n) {
  if (g_calls->buffered_write != nullptr && !g_calls->buffered_write()) return false;
  if (append_) pos_ = cache_->size;
  if (append_ && static_cast<long>(n) >= kBlockSize) return append_through(buf, n);
  const auto* in = static_cast<const uint8_t*>(buf);
  long total = static_cast<long>(n);
  long done = 0;
  while (done < total) {
    // A piece of a run or more (an index written whole) goes to the system
    // straight from the caller's memory over the whole blocks of which the
    // cache holds nothing, without a copy in the cache.
    if (total - done >= kRunBytes && pos_ % kBlockSize == 0) {
      long run = cache_->uncached_from(pos_, total - done) / kBlockSize * kBlockSize;
      if (run > 0) {
        if (!pwrite_all(fd_, in + done, run, pos_)) return false;
        if (cache_->behind) file_write_behind(fd_, pos_, run);
        done += run;
        pos_ += run;
        cache_->size = std::max(cache_->size, pos_);
        cache_->disk_size = std::max(cache_->disk_size, pos_);
        continue;
      }
    }
    // The block may take the place of the window's: the window follows it.
    Cache::Block* b = cache_->block(pos_ / kBlockSize);
    if (b == nullptr) {
      clear_window();
      return false;
    }
    set_window(b->bytes.get(), b->index, &b->valid);
    long off = pos_ % kBlockSize;
    long chunk = std::min(total - done, kBlockSize - off);
    // Without the disk's bytes in the block, one changed range must not
    // grow over bytes it does not hold: write the old range back first.
    if (!readable_ && b->dirty_hi > b->dirty_lo && (off > b->dirty_hi || off + chunk < b->dirty_lo) &&
        !cache_->write_back(*b)) {
      return false;
    }
    Cache::cover(*b, off);  // a gap before the bytes written reads as zero
    std::memcpy(b->bytes.get() + off, in + done, static_cast<std::size_t>(chunk));
    b->valid = std::max(b->valid, off + chunk);
    if (b->dirty_hi <= b->dirty_lo) {
      b->dirty_lo = off;
      b->dirty_hi = off + chunk;
    } else {
      b->dirty_lo = std::min(b->dirty_lo, off);
      b->dirty_hi = std::max(b->dirty_hi, off + chunk);
    }
    done += chunk;
    pos_ += chunk;
    if (pos_ > cache_->size) cache_->size = pos_;
    if (off + chunk == kBlockSize) cache_->write_behind(*b);
  }
  return true;
}

// A piece of a block or more at the end of a file opened to append (held
// log lines) goes to the system at once, after the bytes waiting before it,
// without a copy in the cache.
bool File::append_through(const void* buf, std::size_t n) {
  bool ok = cache_->flush();
  long at = cache_->size;
  bool wrote = pwrite_all(fd_, static_cast<const uint8_t*>(buf), static_cast<long>(n), at);
  cache_->size = pos_ = at + static_cast<long>(n);
  if (wrote) cache_->disk_size = cache_->size;
  return wrote && ok;
}

bool File::put(uint8_t byte) { return write(&byte, 1); }

bool File::seek_slow(long offset, int whence) {
  if (!is_open()) return false;
  long base = whence == SEEK_CUR ? pos_ : (whence == SEEK_END ? cache_->size : 0);
  if ((offset > 0 && base > LONG_MAX - offset) || base + offset < 0) return false;
  pos_ = base + offset;
  return true;
}

long File::size() { return is_open() ? cache_->size : -1; }

bool File::read_failed() const { return is_open() && cache_->read_failed; }

bool File::flush() { return is_open() && cache_->flush(); }

void File::will_sync() {
  if (is_open() && !append_) cache_->behind = true;
}

bool File::sync() {
  if (!flush()) return false;
  // The bytes and the size; the file's times are not worth a wait.
  if (g_calls->fdatasync(fd_) == 0) return true;
  io_failure_note_fd(fd_, "fdatasync", errno);
  // The system reports a lost write-back once: a later sync would succeed
  // though the bytes never reached the disk, so the file stays failed.
  cache_->failed = true;
  return false;
}

int File::read_line(char* buf, int cap) {
  if (!is_open() || cap < 2) return -1;
  int n = 0;
  while (n < cap - 1) {
    int c = get();
    if (c < 0) break;
    if (c == '\r') {
      long here = pos_;
      int next = get();
      if (next == '\n') {
        c = '\n';
      } else {
        pos_ = here;
      }
    }
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n == 0 ? -1 : n;
}

bool File::print(const char* format, ...) {
  if (!is_open() || !writable_) return false;
  char small[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) < sizeof small) return write(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  return write(big.data(), static_cast<std::size_t>(n));
}

bool file_exists(const char* name) {
  File f;
  return f.open(name, FileMode::kRead);
}

// Removes a file, or an empty directory, as std::remove does.
bool file_remove(const char* name) {
  if (g_calls->unlink(name) == 0) return true;
  if (errno == EISDIR && g_calls->rmdir(name) == 0) return true;
  io_failure_note(name, "unlink", errno);
  return false;
}

bool file_rename(const char* from, const char* to) {
  if (g_calls->rename(from, to) == 0) return true;
  io_failure_note(to, "rename", errno);
  return false;
}

int file_create_exclusive(const char* name) {
  int fd = g_calls->open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? 1 : -1;
  if (g_calls->close(fd) != 0) {
    (void)g_calls->unlink(name);
    return -1;
  }
  return 0;
}

bool file_create_scratch(File& f, const char* name) {
  g_calls->unlink(name);  // a file or a link; a directory stays, and the creation fails
  // O_CREAT with O_EXCL fails on any name that exists, a link included.
  return f.open(name, FileMode::kCreateNew);
}

namespace {

// Each thread's run buffer, as a plain pointer that stays readable while the
// thread's (or the program's) other objects are destroyed at its end: a
// File still open then (a module's file left open when a run ends early)
// writes its blocks back one by one once the buffer is gone.
thread_local uint8_t* t_run = nullptr;
thread_local bool t_run_gone = false;
struct RunOwner {
  ~RunOwner() {
    delete[] t_run;
    t_run = nullptr;
    t_run_gone = true;
  }
};

}  // namespace

uint8_t* file_run_buffer() {
  if (t_run == nullptr && !t_run_gone) {
    static thread_local RunOwner owner;
    t_run = new uint8_t[kFileRunBytes];
  }
  return t_run;
}

void file_write_behind(int fd, long offset, long n) { (void)g_calls->write_behind(fd, offset, n); }

const FileCalls& file_system_calls() { return kSystemCalls; }

const FileCalls& file_calls() { return *g_calls; }

void file_calls_set(const FileCalls* calls) { g_calls = calls != nullptr ? calls : &kSystemCalls; }
