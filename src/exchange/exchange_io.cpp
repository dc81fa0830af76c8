// Field decoding and encoding, the file steps and the open file of a handle,
// shared by orders.data and report.data.
#include "exchange/exchange_io.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "exchange/exchange_handles.h"
#include "util/coding.h"
#include "util/name.h"
#include "util/result.h"

namespace {

// Both magics are exactly this long, final zero byte included, because exchange_create writes this
// many bytes from the pointer it gets and exchange_open_name compares as many. The first record
// therefore starts at offset 8.
constexpr std::size_t kMagicSize = 8;

// Joins without adding a separator, so `dir` must end in its own slash: "game/" and "orders.data"
// give "game/orders.data". An empty `dir` leaves the name as it is, which orders_create_name
// relies on.
std::string full_name(const char* dir, const char* file_name) {
  return std::string(dir) + file_name;
}

}  // namespace

int RecordReader::result() const {
  if (nomem_) return RC_NOMEM;
  return short_ ? RC_MAGIC : RC_OK;
}

// The first short read sets short_ for good, and ok() then turns away every later read. Callers
// can run through a whole layout and ask result() once at the end.
bool RecordReader::bytes(void* buf, std::size_t n) {
  if (!ok()) return false;
  if (file_.read(buf, n) != n) short_ = true;
  return !short_;
}

int RecordReader::byte() {
  if (!ok()) return -1;
  int c = file_.get();
  if (c < 0) short_ = true;
  return c;
}

// The slot's one set pointer picks the encoding. Except for names, a failed read leaves the old
// value in place; an empty slot consumes nothing from the file.
void RecordReader::field(Field f, const Slot& slot) {
  uint8_t b[4];
  if (slot.name != nullptr) {
    bytes(slot.name, NAME_SIZE);  // a short read keeps what arrived
    name_terminate(slot.name);
  } else if (slot.loc != nullptr) {
    if (bytes(b, 4)) *slot.loc = location{decode_i16(b), decode_i16(b + 2)};
  } else if (slot.letter != nullptr) {
    int c = byte();
    if (c >= 0) *slot.letter = static_cast<char>(c);
  } else if (slot.number != nullptr) {
    if (field_is_count(f)) {
      // Counts are unsigned: the bytes FF FF become 65535, not -1.
      if (bytes(b, 2)) *slot.number = decode_u16(b);
    } else if (bytes(b, 4)) {
      *slot.number = decode_i32(b);
    }
  }
}

void RecordReader::name_after(char* field, char first) {
  field[0] = first;
  // The caller has consumed one of the 16 bytes, so 15 remain.
  bytes(field + 1, NAME_SIZE - 1);
  name_terminate(field);
}

void RecordReader::text(std::optional<std::string>& text) {
  uint8_t b[2];
  if (!bytes(b, 2)) return;
  // The length has 16 bits, so a damaged file can ask for 65535 bytes at most.
  std::size_t n = decode_u16(b);
  std::string s;
  try {
    s.resize(n);
  } catch (const std::bad_alloc&) {
    // The text's bytes are still unread here, so the position is inside the record; the flag keeps
    // later fields from being decoded out of them.
    nomem_ = true;
    return;
  }
  if (!bytes(s.data(), n)) return;
  // Cut only after all n bytes are consumed, to leave the file at the next field. A length of 5
  // with "ab", a zero and "cd" gives "ab".
  s.resize(text_length(s));
  text = std::move(s);
}

void RecordWriter::field(Field f, const Slot& slot) {
  uint8_t b[4];
  std::size_t n = 0;
  if (slot.name != nullptr) {
    bytes_.insert(bytes_.end(), slot.name, slot.name + NAME_SIZE);
    return;
  }
  if (slot.loc != nullptr) {
    encode_i16(b, slot.loc->x);
    encode_i16(b + 2, slot.loc->y);
    n = 4;
  } else if (slot.letter != nullptr) {
    b[0] = static_cast<uint8_t>(*slot.letter);
    n = 1;
  } else if (slot.number != nullptr) {
    if (field_is_count(f)) {
      // For example, 70000 is stored as 4464.
      encode_u16(b, static_cast<uint16_t>(*slot.number));  // the low 16 bits
      n = 2;
    } else {
      encode_i32(b, *slot.number);
      n = 4;
    }
  }
  // With an empty slot n is still 0 and nothing is added.
  bytes_.insert(bytes_.end(), b, b + n);
}

bool RecordWriter::text(const std::optional<std::string>& text) {
  // No text and an empty text both go out as length 0, so the file cannot tell them apart.
  std::size_t n = text ? text_length(*text) : 0;
  // A length of 65536 would wrap to 0 in the 16-bit field.
  if (n > kTextMax) return false;
  uint8_t b[2];
  encode_u16(b, static_cast<uint16_t>(n));
  bytes_.insert(bytes_.end(), b, b + 2);
  if (n > 0) bytes_.insert(bytes_.end(), text->begin(), text->begin() + static_cast<long>(n));
  return true;
}

std::size_t text_length(const std::string& text) {
  std::size_t zero = text.find('\0');
  return zero == std::string::npos ? text.size() : zero;
}

void text_set(std::optional<std::string>& text, const char* s) {
  // The old text goes first, so `s` must not point into it.
  text.reset();
  if (s == nullptr) return;
  try {
    text.emplace(s);
  } catch (const std::bad_alloc&) {
    text.reset();
  }
}

std::unique_ptr<char[]> text_copy(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  std::size_t n = text_length(*text);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[n + 1]);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy.get(), text->data(), n);
  copy[n] = '\0';
  return copy;
}

char* name_out(char* out, const char* field) {
  if (field == nullptr) return nullptr;
  name_get(out, field);
  return out;
}

int exchange_create(const char* dir, const char* file_name, const char* magic) {
  std::string name = full_name(dir, file_name);
  if (file_exists(name.c_str())) return RC_EXISTS;
  File file;
  if (!file.open(name.c_str(), FileMode::kCreateNew)) {
    // Looks again because the file may have appeared since the first check.
    return file_exists(name.c_str()) ? RC_EXISTS : RC_IO;
  }
  bool ok = file.write(magic, kMagicSize);
  // close() stands on the left so that it runs even after a failed write.
  ok = file.close() && ok;
  if (!ok) {
    // A file without its whole magic would only block the next create.
    file_remove(name.c_str());
    return RC_IO;
  }
  return RC_OK;
}

int exchange_open(File& file, const char* dir, const char* file_name, FileMode mode,
                  const char* magic) {
  return exchange_open_name(file, full_name(dir, file_name).c_str(), mode, magic);
}

int exchange_open_name(File& file, const char* name, FileMode mode, const char* magic) {
  if (!file.open(name, mode)) return RC_IO;
  char head[kMagicSize];
  if (file.read(head, kMagicSize) != kMagicSize || std::memcmp(head, magic, kMagicSize) != 0) {
    bool failed = file.read_failed();
    file.close();
    // Set after the close, which could change errno. orders_open_read reads errno to tell a
    // failing disk from a file it may not open.
    errno = EIO;
    return failed ? RC_IO : RC_MAGIC;
  }
  return RC_OK;
}

int exchange_close(File& file) {
  return file.close() ? RC_OK : RC_IO;
}

bool exchange_rewind(File& file) {
  return file.seek(static_cast<long>(kMagicSize));
}

int exchange_append(File& file, const uint8_t* bytes, std::size_t n, bool at_once) {
  long here = file.tell();
  if (here < 0 || !file.seek(0, SEEK_END)) return RC_IO;
  bool ok = file.write(bytes, n) && (!at_once || file.flush());
  // The seek back comes first in the expression so that the reading position is restored even when
  // the write failed.
  ok = file.seek(here) && ok;
  return ok ? RC_OK : RC_IO;
}

int ExchangeHandle::open(const char* dir, FileMode mode) {
  return exchange_open(file_, dir, file_name_, mode, magic_);
}

int ExchangeHandle::open_name(const char* name, FileMode mode) {
  return exchange_open_name(file_, name, mode, magic_);
}

int ExchangeHandle::close() {
  return exchange_close(file_);
}
