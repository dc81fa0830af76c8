// Small file pieces shared by the tools: reading a whole file, and the words
// that name a damaged record of an exchange file.
#pragma once

#include <string>

// Reads all of the file `name` into `bytes`; false if it cannot be read.
bool tool_read_file(const std::string& name, std::string& bytes);

// "FILE: damaged record at byte offset AT: ..." for a record that the reader
// refused: cut short by the end of the file when its kind is a known one,
// else an unknown kind byte.
std::string tool_damage_message(const std::string& file, long at, bool known_kind, char kind);
