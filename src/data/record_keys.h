// What the indexed record files of the three tables share besides their
// algorithms: file names and magics, the two kinds of key, and the traits a
// table describes itself by.
//
// A module describes its table by a traits type T with:
//   Record                                    the record object; it has the fields
//                                             flags, stored and file_offset
//   Key                                       NameKey or NumberKey
//   kDataName, kIndexName, kTempName          file names below the directory prefix
//   kDataMagic, kIndexMagic                   8-byte magics
//   kRecordSize                               bytes of a record on disk
//   key(r), saved_key(r), remember_key(r)     the key, the key as last read or
//                                             written, and noting it after a read or write
//   recall_key(r)                             putting the saved key back into the key
//   key_kept(r)                               true when the key's bytes are still
//                                             those of the saved key (the same key)
//   encode(r, bytes), decode(bytes, r)        the record's on-disk image
//   kKeyAt                                    where the key's bytes lie in that image:
//                                             Key::decode there gives key(decoded record)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "data/order.h"
#include "util/coding.h"
#include "util/file.h"
#include "util/name.h"
#include "util/name_order.h"
#include "util/result.h"

inline constexpr long kMagicSize = 8;          // bytes of the magic opening both files
inline constexpr std::size_t kPathSize = 128;  // buffer of a full file name

// Builds the file name `dir` + `name` into `out` (kPathSize bytes); false if it does not fit.
bool recordfile_path(char* out, const char* dir, const char* name);
// Reads the first 8 bytes of `f` and compares them with `magic`; the position is then 8.
bool recordfile_magic_ok(File& f, const char* magic);

// A 16-byte name field on disk, ended safely when the file holds no zero byte.
inline void encode_name(uint8_t* p, const char* field) {
  std::memcpy(p, field, NAME_SIZE);
}
inline void decode_name(char* field, const uint8_t* p) {
  std::memcpy(field, p, NAME_SIZE);
  if (!name_holds_zero(field)) field[NAME_CHARS] = '\0';  // as name_terminate
}

// Key of the empire and planet tables: a name, letter case of A to Z ignored.
// Beside the 16 bytes as they stand on disk it keeps their key order as two
// numbers (name_order), so that comparing two keys is comparing two pairs of
// integers.
class NameKey {
 public:
  static constexpr long kSize = 16;

  static NameKey of_field(const char* field) {
    NameKey k;
    std::memcpy(k.text_, field, NAME_SIZE);
    k.order_ = name_order(k.text_);
    return k;
  }
  static NameKey of_text(const char* text) {
    NameKey k;
    name_set(k.text_, text);
    k.order_ = name_order(k.text_);
    return k;
  }
  const char* text() const { return text_; }
  // The key order as two numbers (see name_order).
  NameOrder order() const { return order_; }
  void encode(uint8_t* p) const { encode_name(p, text_); }
  static NameKey decode(const uint8_t* p) {
    NameKey k;
    decode_name(k.text_, p);
    k.order_ = name_order(k.text_);
    return k;
  }
  // True when decoding and encoding again gives these very bytes (the field
  // holds its zero byte).
  static bool clean(const uint8_t* p) { return std::memchr(p, 0, NAME_SIZE) != nullptr; }
  // True when the key decoded at `p` compares equal to `k`: at once where the
  // bytes are those `k` holds, with their zero byte (decoding keeps them
  // all), else through the key order.
  static bool decodes_to(const uint8_t* p, const NameKey& k) {
    if (std::memcmp(p, k.text_, NAME_SIZE) == 0 && clean(p)) return true;
    return key_compare(decode(p), k) == 0;
  }
  friend int key_compare(const NameKey& a, const NameKey& b) {
    return name_order_compare(a.order_, b.order_);
  }
  friend bool key_less(const NameKey& a, const NameKey& b) {
    // Without branches: searches ask it in no order a branch could learn.
    return (a.order_.hi < b.order_.hi) | ((a.order_.hi == b.order_.hi) & (a.order_.lo < b.order_.lo));
  }

 private:
  NameOrder order_{};
  char text_[NAME_SIZE] = {};
};

// Key of the fleet table: a signed 32-bit number.
struct NumberKey {
  static constexpr long kSize = 4;
  int32_t value = 0;

  void encode(uint8_t* p) const { encode_i32(p, value); }
  static NumberKey decode(const uint8_t* p) { return NumberKey{decode_i32(p)}; }
  static bool clean(const uint8_t*) { return true; }
  static bool decodes_to(const uint8_t* p, NumberKey k) { return decode_i32(p) == k.value; }
  friend int key_compare(NumberKey a, NumberKey b) {
    return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
  }
  friend bool key_less(NumberKey a, NumberKey b) { return a.value < b.value; }
};

// A key's order as two unsigned numbers compared high word first, for sorts
// that compare words: the same order as key_less.
inline NameOrder key_words(const NameKey& k) {
  return k.order();
}
inline NameOrder key_words(NumberKey k) {
  return NameOrder{static_cast<uint32_t>(k.value) ^ uint64_t{0x80000000}, 0};
}

// Key handling of a record whose key is its `name` field.
template <class R>
struct NamedRecord {
  using Record = R;
  using Key = NameKey;
  static constexpr long kKeyAt = 1;  // the name follows the flags in every named record
  static Key key(const R& r) { return NameKey::of_field(r.name); }
  static Key saved_key(const R& r) { return NameKey::of_field(r.saved_name); }
  static void remember_key(R& r) { std::memcpy(r.saved_name, r.name, NAME_SIZE); }
  static void recall_key(R& r) { std::memcpy(r.name, r.saved_name, NAME_SIZE); }
  static bool key_kept(const R& r) { return std::memcmp(r.name, r.saved_name, NAME_SIZE) == 0; }
};
