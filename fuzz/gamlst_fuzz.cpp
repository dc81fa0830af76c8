// Fuzz target: the game list gamelist.data together with the detail files of
// the games it names.  The input up to its first zero byte is the game list;
// the rest is the detail file found in the scratch directory and in its
// subdirectories "a/" and "b/", which relative list lines may name (the
// scratch directory is the current one).
#include <sys/stat.h>

#include <cstring>

#include "fuzz_support.h"
#include "services/gamlst.h"
#include "util/result.h"

namespace {

// Walks the list, checking every entry's texts end inside their buffers;
// returns the number of entries.
long walk_list() {
  char name[16];
  char dir[GAMLST_DIR_MAX + 1];
  long n = 0;
  for (int rc = gamlst_first(); rc == RC_OK; rc = gamlst_next()) {
    gamlst_get_name(name);
    gamlst_get_dir(dir);
    fuzz_check(std::memchr(name, '\0', sizeof name) != nullptr, "gamlst: name not ended");
    fuzz_check(std::memchr(dir, '\0', sizeof dir) != nullptr, "gamlst: directory not ended");
    fuzz_check(++n < 100000, "gamlst: the list does not end");
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string& root = fuzz_dir();
  fuzz_enter_dir();
  ::mkdir((root + "a").c_str(), 0777);
  ::mkdir((root + "b").c_str(), 0777);
  ::mkdir((root + "out").c_str(), 0777);
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  std::size_t list_size = end == nullptr ? size : static_cast<std::size_t>(end - data);
  const uint8_t* detail = end == nullptr ? data + size : end + 1;
  std::size_t detail_size = size - (detail - data);
  fuzz_write("gamelist.data", data, list_size);
  for (const char* name : {"detail.data", "a/detail.data", "b/detail.data"}) {
    fuzz_write(name, detail, detail_size);
  }

  int line = -1;
  int rc = gamlst_open(root.c_str(), &line);
  fuzz_check(rc == RC_OK || rc == RC_NONE || rc == RC_BAD, "gamlst_open: unexpected result");
  fuzz_check(line >= 0, "gamlst_open: negative line number");
  if (rc != RC_OK) {
    fuzz_check(gamlst_first() == RC_NONE, "gamlst_open: a failed open left entries");
    return 0;
  }
  long n = walk_list();
  char name[16];
  if (gamlst_first() == RC_OK) {
    gamlst_get_name(name);
    fuzz_check(gamlst_find(name) == RC_OK, "gamlst_find: a listed name is not found");
  }
  // Written and read back, the list holds the same number of games.
  fuzz_check(gamlst_write((root + "out/").c_str()) == RC_OK, "gamlst_write failed");
  gamlst_close();
  fuzz_check(gamlst_first() == RC_NONE, "gamlst_close: entries remain");
  fuzz_check(gamlst_open((root + "out/").c_str(), &line) == RC_OK,
             "gamlst: written list unreadable");
  fuzz_check(walk_list() == n, "gamlst: written list holds another number of games");
  while (gamlst_delete() == RC_OK) {
  }
  fuzz_check(gamlst_first() == RC_NONE, "gamlst_delete: entries remain");
  return 0;
}
