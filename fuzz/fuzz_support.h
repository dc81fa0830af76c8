// Support of the fuzz targets: a scratch directory for this process, writing
// an input into a file there, and stopping loudly when a check fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The scratch directory of this process as a prefix ending in '/'.  It is made
// on first use and removed when the process ends.
const std::string& fuzz_dir();

// Makes the scratch directory the current one, so that relative names in an
// input land inside it.  Paths given to the fuzzer must then be absolute.
void fuzz_enter_dir();

// Writes `size` bytes to `name` below the scratch directory, replacing it.
void fuzz_write(const std::string& name, const uint8_t* data, std::size_t size);

// Removes `name` below the scratch directory if it is there.
void fuzz_remove(const std::string& name);

// True if `name` exists below the scratch directory.
bool fuzz_present(const std::string& name);

// Reads the whole of `name` below the scratch directory (empty if missing).
std::string fuzz_read(const std::string& name);

// Aborts with `what` on the error output when `ok` is false, so that the
// fuzzer records the input as a finding.
void fuzz_check(bool ok, const char* what);
