// The non-template helpers of the indexed record files: file names, magics
// and the count of sort passes.
#include "data/record_file.h"

#include <cstdio>

#include "data/record_file_internal.h"

namespace {

long g_sort_passes = 0;

}  // namespace

bool recordfile_path(char* out, const char* dir, const char* name) {
  int n = std::snprintf(out, kPathSize, "%s%s", dir, name);
  return n >= 0 && static_cast<std::size_t>(n) < kPathSize;
}

bool recordfile_magic_ok(File& f, const char* magic) {
  char bytes[kMagicSize];
  return f.seek(0) && f.read(bytes, sizeof bytes) == sizeof bytes &&
         std::memcmp(bytes, magic, sizeof bytes) == 0;
}

NameKey recordfile_name_key(const uint8_t* b) {
  return NameKey::of_field(reinterpret_cast<const char*>(b));
}

void recordfile_count_pass() {
  ++g_sort_passes;
}

long recordfile_sort_passes() {
  return g_sort_passes;
}
