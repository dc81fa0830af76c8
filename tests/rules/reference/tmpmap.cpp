// The reference position map: pos.temp as a sorted file searched by halves
// and kept sorted by swaps on every add, one entry read or written at a time
// (the straightforward map the host's in-memory one is compared with).
#include "rules/reference/tmpmap_reference.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "util/coding.h"
#include "util/file.h"
#include "util/result.h"

namespace {

// Stores a set of locations as an 8-byte magic followed by 4-byte entries in ascending memcmp
// order, without duplicates. No count is kept: it is worked out from the file size. An add
// searches first, appends a new entry at the end and swaps it down to its place. tmpmap_create
// must come first, and tmpmap_close removes the file and clears the name that says one exists.
constexpr char kMagic[8] = {'C', 'R', 'V', '1', '0', '0', 'T', '\0'};
constexpr long kHeader = 8;
constexpr long kEntry = 4;

File g_map;
char g_name[128] = "";

using Bytes = uint8_t[kEntry];

// The bytes, not the numbers, set the order: with the low byte first, (256, 0) is stored as 00 01
// 00 00 and sorts before (1, 0), 01 00 00 00.
void encode(uint8_t* b, location loc) {
  encode_i16(b, loc.x);
  encode_i16(b + 2, loc.y);
}

long entries() {
  long size = g_map.size();
  return size < kHeader ? 0 : (size - kHeader) / kEntry;
}

long place(long k) {
  return kHeader + kEntry * k;
}

bool read_at(long at, uint8_t* b, long n) {
  return g_map.seek(at) &&
         g_map.read(b, static_cast<std::size_t>(n)) == static_cast<std::size_t>(n);
}

bool write_at(long at, const uint8_t* b, long n) {
  return g_map.seek(at) && g_map.write(b, static_cast<std::size_t>(n));
}

}  // namespace

namespace reference {

int tmpmap_create(const char* dir) {
  g_map.close();
  int n = std::snprintf(g_name, sizeof g_name, "%spos.temp", dir);
  if (n < 0 || n >= static_cast<int>(sizeof g_name)) {
    g_name[0] = '\0';
    return RC_IO;
  }
  if (!g_map.open(g_name, FileMode::kCreateUpdate)) {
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

// Gives the entry's byte offset, or -1 when it is absent or a read fails: of three entries, the
// first tried is mid = 1 at offset 12.
long tmpmap_search(location loc) {
  long start = g_map.tell();
  Bytes key;
  encode(key, loc);
  long found = -1;
  long lo = 0;
  long hi = entries() - 1;
  while (lo <= hi) {
    long mid = lo + (hi - lo) / 2;
    Bytes entry;
    if (!read_at(place(mid), entry, kEntry)) break;
    int cmp = std::memcmp(entry, key, kEntry);
    if (cmp == 0) {
      found = place(mid);
      break;
    }
    if (cmp < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (start >= 0) g_map.seek(start);
  return found;
}

int tmpmap_find(location loc) {
  return tmpmap_search(loc) >= 0 ? RC_OK : RC_NONE;
}

int tmpmap_add(location loc) {
  if (tmpmap_search(loc) >= 0) return RC_OK;
  long k = entries();
  Bytes key;
  encode(key, loc);
  if (!write_at(place(k), key, kEntry)) return RC_IO;
  // The new entry sinks towards the start until the one before it is smaller.
  for (; k >= 1; --k) {
    uint8_t pair[2 * kEntry];
    if (!read_at(place(k - 1), pair, sizeof pair)) return RC_IO;
    // The search has ruled out an equal entry, so a smaller neighbour means the rest is already in
    // order.
    if (std::memcmp(pair, pair + kEntry, kEntry) < 0) break;
    uint8_t swapped[2 * kEntry];
    std::memcpy(swapped, pair + kEntry, kEntry);
    std::memcpy(swapped + kEntry, pair, kEntry);
    if (!write_at(place(k - 1), swapped, sizeof swapped)) return RC_IO;
  }
  return g_map.flush() ? RC_OK : RC_IO;
}

int tmpmap_close() {
  g_map.close();
  // An empty name means no map file is held, so a second close removes nothing and gives RC_IO.
  bool removed = g_name[0] != '\0' && file_remove(g_name);
  g_name[0] = '\0';
  return removed ? RC_OK : RC_IO;
}

}  // namespace reference
