// Support of the fuzz targets: the per-process scratch directory and checks.
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Makes one scratch directory per process and does the fuzz targets' file work inside it. The file
// helpers and fuzz_enter_dir take their path from fuzz_dir, whose first call creates the directory
// and stores its name here; an empty string means it is not made yet. A failed fuzz_check ends in
// abort, which runs no atexit handlers, so the directory then stays on disk.
std::string g_dir;

void remove_dir() {
  // Given an error_code, remove_all puts file system errors there instead of throwing; an
  // exception leaving an exit handler would end in std::terminate.
  std::error_code ec;
  if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
}

}  // namespace

const std::string& fuzz_dir() {
  if (g_dir.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/corvanth-fuzz-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, zero-terminated
    // copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    fuzz_check(::mkdtemp(buf.data()) != nullptr, "cannot make the scratch directory");
    g_dir = std::string(buf.data()) + "/";
    std::atexit(remove_dir);
  }
  return g_dir;
}

void fuzz_enter_dir() {
  static bool entered = false;
  if (!entered) fuzz_check(::chdir(fuzz_dir().c_str()) == 0, "cannot enter the scratch directory");
  entered = true;
}

void fuzz_write(const std::string& name, const uint8_t* data, std::size_t size) {
  std::ofstream out(fuzz_dir() + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  fuzz_check(static_cast<bool>(out), "cannot write an input file");
}

void fuzz_remove(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(fuzz_dir() + name, ec);
}

bool fuzz_present(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(fuzz_dir() + name, ec);
}

std::string fuzz_read(const std::string& name) {
  std::ifstream in(fuzz_dir() + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void fuzz_check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}
