// The position map: the locations taken while a game's planets are made, held
// in memory for the lookups, and pos.temp, the map's file, which holds them
// sorted whenever tmpmap_sync writes them out.
#include "rules/tmpmap.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unordered_set>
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

std::vector<Key> g_keys;                // every location added, sorted when g_sorted
std::unordered_set<Key> g_present;      // the same locations, for the lookups
bool g_sorted = true;

Key key_of(location loc) {
  uint8_t b[kEntry];
  encode_i16(b, loc.x);
  encode_i16(b + 2, loc.y);
  return (Key{b[0]} << 24) | (Key{b[1]} << 16) | (Key{b[2]} << 8) | Key{b[3]};
}

void sort_keys() {
  if (!g_sorted) std::sort(g_keys.begin(), g_keys.end());
  g_sorted = true;
}

void forget() {
  g_keys.clear();
  g_keys.shrink_to_fit();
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
  if (g_present.count(key) == 0) return -1;
  sort_keys();
  auto at = std::lower_bound(g_keys.begin(), g_keys.end(), key);
  return kHeader + kEntry * static_cast<long>(at - g_keys.begin());
}

int tmpmap_find(location loc) {
  return g_map.is_open() && g_present.count(key_of(loc)) != 0 ? RC_OK : RC_NONE;
}

int tmpmap_add(location loc) {
  if (!g_map.is_open()) return RC_IO;
  Key key = key_of(loc);
  if (!g_present.insert(key).second) return RC_OK;
  if (g_sorted && !g_keys.empty() && g_keys.back() > key) g_sorted = false;
  g_keys.push_back(key);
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
