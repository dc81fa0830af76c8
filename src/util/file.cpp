// The file layer over stdio, with the test-only fault injection.
#include "util/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

long g_fault_at = 0;  // the write that fails, counted from 1; 0: off
long g_fault_count = 0;
FaultAction g_fault_action = FaultAction::kFail;

// Counts one write; true if this one is to fail.
bool fault_hit() {
  ++g_fault_count;
  if (g_fault_at == 0 || g_fault_count != g_fault_at) return false;
  if (g_fault_action == FaultAction::kExit) _exit(99);
  return true;
}

const char* fopen_mode(FileMode mode) {
  switch (mode) {
    case FileMode::kRead: return "rb";
    case FileMode::kUpdate: return "r+b";
    case FileMode::kCreate: return "wb";
    case FileMode::kCreateUpdate: return "w+b";
    case FileMode::kCreateNew: return "w+b";
    case FileMode::kAppend: return "ab";
  }
  return "rb";
}

}  // namespace

File::~File() {
  if (fp_ != nullptr) std::fclose(fp_);
}

File::File(File&& other) noexcept
    : fp_(std::exchange(other.fp_, nullptr)), last_(std::exchange(other.last_, LastOp::kNone)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fp_ != nullptr) std::fclose(fp_);
    fp_ = std::exchange(other.fp_, nullptr);
    last_ = std::exchange(other.last_, LastOp::kNone);
  }
  return *this;
}

bool File::open(const char* name, FileMode mode) {
  if (fp_ != nullptr) close();
  last_ = LastOp::kNone;
  if (mode == FileMode::kCreateNew) {
    int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    fp_ = ::fdopen(fd, "w+b");
    if (fp_ == nullptr) ::close(fd);
    return fp_ != nullptr;
  }
  fp_ = std::fopen(name, fopen_mode(mode));
  return fp_ != nullptr;
}

bool File::close() {
  if (fp_ == nullptr) return false;
  bool ok = std::fclose(fp_) == 0;
  fp_ = nullptr;
  last_ = LastOp::kNone;
  return ok;
}

// stdio needs a positioning call between writing and reading on one stream.
void File::prepare_read() {
  if (last_ == LastOp::kWrite) std::fflush(fp_);
  last_ = LastOp::kRead;
}

void File::prepare_write() {
  if (last_ == LastOp::kRead) std::fseek(fp_, 0, SEEK_CUR);
  last_ = LastOp::kWrite;
}

std::size_t File::read(void* buf, std::size_t n) {
  if (fp_ == nullptr || n == 0) return 0;
  prepare_read();
  return std::fread(buf, 1, n, fp_);
}

bool File::write(const void* buf, std::size_t n) {
  if (fp_ == nullptr) return false;
  if (n == 0) return true;
  if (fault_hit()) return false;
  prepare_write();
  return std::fwrite(buf, 1, n, fp_) == n;
}

int File::get() {
  if (fp_ == nullptr) return -1;
  prepare_read();
  int c = std::getc(fp_);
  return c == EOF ? -1 : c;
}

bool File::put(uint8_t byte) {
  if (fp_ == nullptr) return false;
  if (fault_hit()) return false;
  prepare_write();
  return std::putc(byte, fp_) != EOF;
}

bool File::seek(long offset, int whence) {
  if (fp_ == nullptr) return false;
  last_ = LastOp::kNone;
  return std::fseek(fp_, offset, whence) == 0;
}

long File::tell() {
  if (fp_ == nullptr) return -1;
  return std::ftell(fp_);
}

long File::size() {
  if (fp_ == nullptr) return -1;
  long here = std::ftell(fp_);
  if (here < 0 || std::fseek(fp_, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(fp_);
  std::fseek(fp_, here, SEEK_SET);
  last_ = LastOp::kNone;
  return end;
}

bool File::flush() {
  if (fp_ == nullptr) return false;
  return std::fflush(fp_) == 0;
}

bool File::sync() {
  if (!flush()) return false;
  return ::fsync(::fileno(fp_)) == 0;
}

int File::read_line(char* buf, int cap) {
  if (fp_ == nullptr || cap < 2) return -1;
  prepare_read();
  int n = 0;
  while (n < cap - 1) {
    int c = std::getc(fp_);
    if (c == EOF) break;
    if (c == '\r') {
      int next = std::getc(fp_);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, fp_);
      }
    }
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n == 0 ? -1 : n;
}

bool File::print(const char* format, ...) {
  if (fp_ == nullptr) return false;
  if (fault_hit()) return false;
  prepare_write();
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(fp_, format, args);
  va_end(args);
  return n >= 0;
}

bool file_exists(const char* name) {
  std::FILE* fp = std::fopen(name, "rb");
  if (fp == nullptr) return false;
  std::fclose(fp);
  return true;
}

bool file_remove(const char* name) { return std::remove(name) == 0; }

bool file_rename(const char* from, const char* to) { return std::rename(from, to) == 0; }

int file_create_exclusive(const char* name) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return errno == EEXIST ? 1 : -1;
  ::close(fd);
  return 0;
}

void file_fault_set(long nth_write, FaultAction action) {
  g_fault_at = nth_write;
  g_fault_count = 0;
  g_fault_action = action;
}

long file_fault_writes() { return g_fault_count; }

void file_fault_from_env() {
#ifdef CORVANTH_FAULT_INJECTION
  const char* spec = std::getenv("CORVANTH_FAULT_WRITE");
  if (spec == nullptr || *spec == '\0') return;
  char* end = nullptr;
  long n = std::strtol(spec, &end, 10);
  FaultAction action = (end != nullptr && std::strcmp(end, ":exit") == 0) ? FaultAction::kExit
                                                                          : FaultAction::kFail;
  file_fault_set(n, action);
#endif
}
