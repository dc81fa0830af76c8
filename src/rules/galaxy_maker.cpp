// A galaxy made whole into a new planet file, with the names and places
// made so far kept beside the files.
#include <cstdint>
#include <memory>
#include <new>

#include "data/order.h"
#include "data/planet.h"
#include "rules/galaxy.h"
#include "rules/galaxy_planet.h"
#include "rules/tmpmap.h"
#include "services/detail.h"
#include "util/name.h"
#include "util/name_order.h"
#include "util/result.h"

namespace {

// The names made so far, each as the planet file compares them (its key
// order, util/name_order.h: folded to lower case, nothing after its end).
// The names stand in the order made; the set is a table of open addressing
// with linear probing in two arrays: one byte per slot holding some bits of
// the hash of the name there (never 0; 0 is a free slot), small enough to
// stay in the cache while the planets are written, and the name's place in
// that order, read only where those bits match (mostly a name drawn twice).
// A drawn name that is new, nearly every one, is known so from the bytes alone.
class NameSet {
 public:
  // Room for `planets` names; false when there is no memory.
  bool reserve(int64_t planets) {
    std::size_t slots = kFirstSlots;
    while (planets > 0 && slots / 4 * 3 < static_cast<uint64_t>(planets)) slots *= 2;
    return resize(slots);
  }
  // Room for one more name; false when there is no memory to grow.
  bool room_for_one() { return count_ < capacity_ || resize(2 * (mask_ + 1)); }
  // Looks `text` up and keeps where it belongs for add(); true when it is in.
  bool find(const char* text) {
    NameOrder order = name_order(text);
    found_.word[0] = order.hi;
    found_.word[1] = order.lo;
    hash_ = hash(found_);
    return slot_of(found_, hash_, &at_);
  }
  // Adds the name of the last find(), which was not in.
  void add() {
    names_[count_] = found_;
    tags_[at_] = tag(hash_);
    places_[at_] = static_cast<uint32_t>(count_);
    ++count_;
  }

 private:
  static constexpr std::size_t kFirstSlots = 1024;
  // A name as the two words of its key order.
  struct Name {
    uint64_t word[2];
  };
  static uint64_t hash(const Name& n) {
    uint64_t h = n.word[0] * 0x9E3779B97F4A7C15ULL + n.word[1];
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    return h;
  }
  // What a slot's byte keeps of the hash: its top bits (the low ones choose
  // the slot) as a number of 1 to 255.
  static uint8_t tag(uint64_t h) { return static_cast<uint8_t>((h >> 56) % 255 + 1); }
  // True when `n` is in, with *at its slot; else *at is the free slot where it belongs.
  bool slot_of(const Name& n, uint64_t h, std::size_t* at) const {
    uint8_t t = tag(h);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      uint8_t s = tags_[i];
      *at = i;
      if (s == 0) return false;
      if (s == t) {
        const Name& there = names_[places_[i]];
        if (there.word[0] == n.word[0] && there.word[1] == n.word[1]) return true;
      }
    }
  }
  bool resize(std::size_t slots) {
    // At most three quarters of the slots are used.
    std::size_t capacity = slots / 4 * 3;
    if (slots > (std::size_t{1} << 31)) return false;
    std::unique_ptr<uint8_t[]> tags(new (std::nothrow) uint8_t[slots]());
    // A place is read only where its slot's byte is set.
    std::unique_ptr<uint32_t[]> places(new (std::nothrow) uint32_t[slots]);
    std::unique_ptr<Name[]> names(new (std::nothrow) Name[capacity]);
    if (!tags || !places || !names) return false;
    for (std::size_t i = 0; i < count_; ++i) names[i] = names_[i];
    tags_ = std::move(tags);
    places_ = std::move(places);
    names_ = std::move(names);
    mask_ = slots - 1;
    capacity_ = capacity;
    for (std::size_t i = 0; i < count_; ++i) {
      uint64_t h = hash(names_[i]);
      std::size_t at = h & mask_;
      while (tags_[at] != 0) at = (at + 1) & mask_;
      tags_[at] = tag(h);
      places_[at] = static_cast<uint32_t>(i);
    }
    return true;
  }

  std::unique_ptr<uint8_t[]> tags_;
  std::unique_ptr<uint32_t[]> places_;
  std::unique_ptr<Name[]> names_;
  std::size_t mask_ = 0;
  std::size_t capacity_ = 0;
  std::size_t count_ = 0;
  Name found_{};
  uint64_t hash_ = 0;
  std::size_t at_ = 0;
};

// One bit per location of a map whose bounds fit the coordinates and are
// not too wide; for any other map, and any location outside it, the
// position map answers.
class PlaceSet {
 public:
  // False when there is no memory for the bits.
  bool cover(const detail* d) {
    int32_t xmin = detail_get_xmin(d), xmax = detail_get_xmax(d);
    int32_t ymin = detail_get_ymin(d), ymax = detail_get_ymax(d);
    if (!fits(xmin, xmax) || !fits(ymin, ymax)) return true;
    int64_t bits = (int64_t{xmax} - xmin) * (int64_t{ymax} - ymin);
    if (bits > kMostBits) return true;
    bits_.reset(new (std::nothrow) uint64_t[static_cast<std::size_t>(bits + 63) / 64]());
    if (!bits_) return false;
    xmin_ = xmin;
    ymin_ = ymin;
    width_ = int64_t{xmax} - xmin;
    height_ = int64_t{ymax} - ymin;
    return true;
  }
  // Looks `loc` up and keeps it for add(); true when it is taken.
  bool find(location loc) {
    int64_t x = int64_t{loc.x} - xmin_;
    int64_t y = int64_t{loc.y} - ymin_;
    if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) {
      bit_ = -1;
      return tmpmap_find(loc) == RC_OK;
    }
    bit_ = x * height_ + y;
    return (bits_[static_cast<std::size_t>(bit_ / 64)] >> (bit_ % 64) & 1) != 0;
  }
  // Adds the location of the last find(), which was not taken.
  void add() {
    if (bit_ >= 0) bits_[static_cast<std::size_t>(bit_ / 64)] |= uint64_t{1} << (bit_ % 64);
  }

 private:
  static constexpr int64_t kMostBits = int64_t{1} << 24;
  static bool fits(int32_t low, int32_t high) {
    return low >= -32768 && high <= 32768 && low < high;
  }

  std::unique_ptr<uint64_t[]> bits_;
  int32_t xmin_ = 0;
  int32_t ymin_ = 0;
  int64_t width_ = 0;
  int64_t height_ = 0;
  int64_t bit_ = -1;
};

}  // namespace

struct Galaxy::Kept {
  NameSet names;
  PlaceSet places;
  planet record{};
};

Galaxy::Galaxy(const detail* d) : d_(d) {}

Galaxy::~Galaxy() = default;

int Galaxy::make_planet() {
  if (failed_ != RC_OK) return failed_;
  if (!plain_ && !kept_) {
    // A planet file that holds a planet already has names this galaxy does
    // not know: then every planet is made the plain way.
    planet stored{};
    plain_ = planet_first(&stored, FILE_ORDER) == RC_OK;
  }
  if (plain_) {
    int rc = galaxy_make_planet(d_);
    // Its lack of memory comes before any draw.
    if (rc != RC_OK && rc != RC_NOMEM) failed_ = rc;
    return rc;
  }
  if (!kept_) {
    // Made at the first planet, so that a lack of memory shows where the
    // planet's own record would have found it.
    std::unique_ptr<Kept> kept(new (std::nothrow) Kept);
    if (!kept || !kept->names.reserve(detail_get_planets(d_)) || !kept->places.cover(d_) ||
        !planet_expect_new(detail_get_planets(d_))) {
      return RC_NOMEM;
    }
    kept_ = std::move(kept);
    // The galaxy fills the new planet file from start to end, and the
    // create syncs it once it is made.
    planet_will_sync();
  }
  Kept& k = *kept_;
  if (!k.names.room_for_one()) return RC_NOMEM;
  planet_clear(&k.record);
  int rc = galaxy_planet_with(
      d_, &k.record, [&k](const char* name) { return k.names.find(name); },
      [&k](location loc) { return k.places.find(loc); }, planet_write_new);
  if (rc != RC_OK) {
    // What the files hold after a failed write is not known here.
    failed_ = rc;
    return rc;
  }
  k.names.add();
  k.places.add();
  return RC_OK;
}
