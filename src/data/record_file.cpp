// The non-template helpers of the indexed record files: file names and magics.
#include "data/record_file.h"

#include <cstdio>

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
