// Pieces shared by the orders file and the report file: the field names of
// both record kinds, decoding a record's fields from an open file without
// ever reading past its end, encoding a record into bytes, and the file steps
// (create with magic, open and check the magic, append at the end).
//
// Internal to src/exchange; callers use orders.h and report.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/file.h"
#include "util/location.h"
#include "util/result.h"

// Every field that a record or list entry of either file can carry.
enum class Field : uint8_t {
  // 32-bit integers
  kPlayerId,
  kFleetNumber,
  kShips,
  kEnemyShips,
  // 16-bit counts in the file, 32-bit in memory
  kProduction,
  kDistance,
  // 16-byte names
  kEmpireName,
  kHomeworld,
  kEnemyName,
  kPlanetName,
  kCentre,
  kOrigin,
  kDestination,
  kWinner,
  kSender,
  kRecipient,
  kName,
  // the rest
  kLocation,  // two signed 16-bit coordinates
  kReason,    // one letter
  kText,      // length and bytes
  kEntries,   // a list of entries and its terminator
};

// Where a field lives in a record or entry; the member matching the field's
// encoding is set, the others are null.  An empty slot: the field is absent.
struct Slot {
  char* name = nullptr;
  int32_t* number = nullptr;
  location* loc = nullptr;
  char* letter = nullptr;
  std::optional<std::string>* text = nullptr;
};

// Production and distance travel as 16-bit counts; the other numbers take 32 bits.
inline bool field_is_count(Field f) { return f == Field::kProduction || f == Field::kDistance; }

inline bool layout_has(std::span<const Field> layout, Field f) {
  for (Field g : layout) {
    if (g == f) return true;
  }
  return false;
}

// Longest text a record can carry: its length is stored in 16 bits.
inline constexpr std::size_t kTextMax = 65535;

// Decodes the fields of one record.  Once the file ends inside the record
// every further read does nothing, so a short file can never make the caller
// read garbage or loop; result() then says 4.
class RecordReader {
 public:
  explicit RecordReader(File& file) : file_(file) {}

  // 0 when every field so far was read whole, 4 when the file ended early,
  // 9 when a text or an entry could not be allocated.
  int result() const;
  bool ok() const { return !short_ && !nomem_; }
  void out_of_memory() { nomem_ = true; }

  // One byte, or -1 (and the record counts as cut short) at end of file.
  int byte();
  // Reads one fixed field (name, integer, count, location, reason) into its slot.
  void field(Field f, const Slot& slot);
  // Reads the rest of a name whose first byte was read already.
  void name_after(char* field, char first);
  // Reads a text length and that many bytes; a zero byte ends the text in
  // memory.  `text` is set only when the whole text was read.
  void text(std::optional<std::string>& text);

 private:
  bool bytes(void* buf, std::size_t n);

  File& file_;
  bool short_ = false;
  bool nomem_ = false;
};

// Encodes one record into a byte buffer, written to the file in one piece.
class RecordWriter {
 public:
  void byte(char c) { bytes_.push_back(static_cast<uint8_t>(c)); }
  void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  // Writes one fixed field from its slot: names as their whole 16 bytes,
  // counts as their low 16 bits.
  void field(Field f, const Slot& slot);
  // Writes the text length and the text; false when it is too long to store.
  bool text(const std::optional<std::string>& text);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Length of a text in memory: up to its first zero byte.
std::size_t text_length(const std::string& text);
// Stores a copy of `s` in `text` (no text for null, or when memory runs out).
void text_set(std::optional<std::string>& text, const char* s);
// A new zero-terminated copy of the text, or null (no text, no memory).
std::unique_ptr<char[]> text_copy(const std::optional<std::string>& text);
// Copies a name field into `out` and returns it, or returns null for an empty slot.
char* name_out(char* out, const char* field);

// Creates dir + file_name holding only its magic; 0, 3 or 5.  Not left open.
int exchange_create(const char* dir, const char* file_name, const char* magic);
// Opens dir + file_name in `mode` and checks its magic; 0, 3 or 4.
int exchange_open(File& file, const char* dir, const char* file_name, FileMode mode,
                  const char* magic);
// Opens the file `name` in `mode` and checks its magic; 0, 3 or 4.
int exchange_open_name(File& file, const char* name, FileMode mode, const char* magic);
// Closes the file; 0, or 3 when the close fails or nothing was open.
int exchange_close(File& file);
// Moves the file to its start of records and leaves the reading position there.
bool exchange_rewind(File& file);
// Writes `bytes` at the end of the file and returns to the reading position;
// 0, or 3 when a step fails (the failure surfaces here, not at the close).
// With `at_once` false the bytes stay in the file's cache: a failure to write
// them surfaces at the next flush or the close.
int exchange_append(File& file, const uint8_t* bytes, std::size_t n, bool at_once = true);

// Encodes a record with `encode(RecordWriter&)`, which says false for a record
// that cannot be stored, and appends it whole: 0, 3, 9, or 10 with nothing written.
template <class Encode>
int exchange_append_record(File& file, Encode encode, bool at_once = true) {
  try {
    RecordWriter out;
    if (!encode(out)) return RC_BAD;
    return exchange_append(file, out.bytes().data(), out.bytes().size(), at_once);
  } catch (const std::bad_alloc&) {
    return RC_NOMEM;
  }
}
