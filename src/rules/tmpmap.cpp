// The position map: the locations taken while a game's planets are made, held
// in memory for the lookups, and pos.temp, the map's file, which holds them
// sorted whenever tmpmap_sync writes them out.
#include "rules/tmpmap.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "util/coding.h"
#include "util/file.h"
#include "util/result.h"

namespace {

constexpr char kMagic[8] = {'C', 'R', 'V', '1', '0', '0', 'T', '\0'};
constexpr long kHeader = 8;
constexpr long kEntry = 4;

File g_map;
char g_name[128] = "";

// A location as one number whose numeric order is the memcmp order of its
// four bytes in the file: x low, x high, y low, y high.
using Key = uint32_t;

// A set of keys in one array, open addressing with linear probing: a lookup
// reads one or two neighbouring slots instead of following a list node.
// Slots are as wide as a key, so the array is half as big for the cache;
// the one key that also marks a free slot is kept beside them.
class KeySet {
 public:
  bool contains(Key key) const {
    if (key == kEmpty) return has_empty_key_;
    if (slots_.empty()) return false;
    for (std::size_t i = home(key);; i = (i + 1) & mask()) {
      if (slots_[i] == kEmpty) return false;
      if (slots_[i] == key) return true;
    }
  }
  // False when the key was there already.
  bool insert(Key key) {
    if (key == kEmpty) {
      bool added = !has_empty_key_;
      has_empty_key_ = true;
      return added;
    }
    if (2 * (count_ + 1) > slots_.size()) grow();
    for (std::size_t i = home(key);; i = (i + 1) & mask()) {
      if (slots_[i] == key) return false;
      if (slots_[i] == kEmpty) {
        slots_[i] = key;
        ++count_;
        return true;
      }
    }
  }

 private:
  static constexpr Key kEmpty = UINT32_MAX;  // the location (-1, -1)
  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t home(Key key) const {
    return static_cast<std::size_t>((uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> (64 - bits_));
  }
  void grow() {
    std::vector<Key> old = std::move(slots_);
    bits_ = old.empty() ? 10 : bits_ + 1;
    slots_.assign(std::size_t{1} << bits_, kEmpty);
    count_ = 0;
    for (Key k : old) {
      if (k != kEmpty) insert(k);
    }
  }

  std::vector<Key> slots_;
  std::size_t count_ = 0;
  int bits_ = 0;
  bool has_empty_key_ = false;
};

// Every location added: the first g_checked ones distinct and in g_present
// (sorted when g_sorted), the rest as added since, which may repeat one.  A
// lookup takes the rest in first, so a run of adds alone (a galaxy that
// keeps its own places) costs no set.
constexpr std::size_t kMostUnchecked = std::size_t{1} << 20;
std::vector<Key> g_keys;
std::size_t g_checked = 0;
KeySet g_present;
bool g_sorted = true;

Key key_of(location loc) {
  uint8_t b[kEntry];
  encode_i16(b, loc.x);
  encode_i16(b + 2, loc.y);
  return (Key{b[0]} << 24) | (Key{b[1]} << 16) | (Key{b[2]} << 8) | Key{b[3]};
}

// Takes the locations added since the last lookup into the set, each once.
void check_added() {
  std::size_t kept = g_checked;
  for (std::size_t i = g_checked; i < g_keys.size(); ++i) {
    Key key = g_keys[i];
    if (!g_present.insert(key)) continue;
    if (g_sorted && kept > 0 && g_keys[kept - 1] > key) g_sorted = false;
    g_keys[kept++] = key;
  }
  g_keys.resize(kept);
  g_checked = kept;
}

void sort_keys() {
  check_added();
  if (!g_sorted) std::sort(g_keys.begin(), g_keys.end());
  g_sorted = true;
}

void forget() {
  g_keys.clear();
  g_keys.shrink_to_fit();
  g_checked = 0;
  g_present = {};
  g_sorted = true;
}

}  // namespace

int tmpmap_create(const char* dir) {
  g_map.close();
  forget();
  int n = std::snprintf(g_name, sizeof g_name, "%spos.temp", dir);
  if (n < 0 || n >= static_cast<int>(sizeof g_name)) {
    g_name[0] = '\0';
    return RC_IO;
  }
  if (!file_create_scratch(g_map, g_name)) {
    g_name[0] = '\0';
    return RC_IO;
  }
  if (!g_map.write(kMagic, sizeof kMagic) || !g_map.flush()) {
    g_map.close();
    file_remove(g_name);
    g_name[0] = '\0';
    return RC_IO;
  }
  return RC_OK;
}

long tmpmap_search(location loc) {
  if (!g_map.is_open()) return -1;
  Key key = key_of(loc);
  check_added();
  if (!g_present.contains(key)) return -1;
  sort_keys();
  auto at = std::lower_bound(g_keys.begin(), g_keys.end(), key);
  return kHeader + kEntry * static_cast<long>(at - g_keys.begin());
}

int tmpmap_find(location loc) {
  if (!g_map.is_open()) return RC_NONE;
  check_added();
  return g_present.contains(key_of(loc)) ? RC_OK : RC_NONE;
}

int tmpmap_add(location loc) {
  if (!g_map.is_open()) return RC_IO;
  g_keys.push_back(key_of(loc));
  // Adds alone may repeat a location without end: at most so many wait.
  if (g_keys.size() - g_checked >= kMostUnchecked) check_added();
  return RC_OK;
}

int tmpmap_sync() {
  if (!g_map.is_open()) return RC_IO;
  sort_keys();
  std::vector<uint8_t> image(g_keys.size() * kEntry);
  for (std::size_t k = 0; k < g_keys.size(); ++k) {
    Key key = g_keys[k];
    for (std::size_t i = 0; i < kEntry; ++i) {
      image[k * kEntry + i] = static_cast<uint8_t>(key >> (8 * (kEntry - 1 - i)));
    }
  }
  bool ok = g_map.seek(kHeader) && (image.empty() || g_map.write(image.data(), image.size()));
  return ok && g_map.flush() ? RC_OK : RC_IO;
}

int tmpmap_close() {
  g_map.close();
  forget();
  bool removed = g_name[0] != '\0' && file_remove(g_name);
  g_name[0] = '\0';
  return removed ? RC_OK : RC_IO;
}
