// Reading whole files and naming damaged records, for the tools.
#include "tool_files.h"

#include "orders_text.h"
#include "util/file.h"

bool tool_read_file(const std::string& name, std::string& bytes) {
  File in;
  if (!in.open(name.c_str(), FileMode::kRead)) return false;
  long size = in.size();
  // Must come before the cast: a negative size would become a huge unsigned length in the resize.
  if (size < 0) return false;
  bytes.resize(static_cast<std::size_t>(size));
  // A short read gives false but leaves `bytes` already resized and perhaps partly filled.
  return in.read(bytes.data(), bytes.size()) == bytes.size();
}

std::string tool_damage_message(const std::string& file, long at, bool known_kind, char kind) {
  // The count-and-char constructor keeps even a zero byte as one character to quote.
  return file + ": damaged record at byte offset " + std::to_string(at) + ": " +
         (known_kind ? std::string("the file ends inside it")
                     : "unknown kind byte " + orders_text_quoted(std::string(1, kind)));
}
