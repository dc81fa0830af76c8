// Fuzz target: the configuration file corvanth.data.
#include <cstring>

#include "fuzz_support.h"
#include "services/config.h"
#include "util/result.h"

// Feeds the input to config_read as corvanth.data and requires RC_OK or RC_BAD, a line number of
// zero or more, and a log file name that ends within CONFIG_LOGFILE_SIZE bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz_dir();
  fuzz_write("corvanth.data", data, size);
  config_init(dir.c_str());
  int line = -1;
  int rc = config_read(dir.c_str(), &line);
  fuzz_check(rc == RC_OK || rc == RC_BAD, "config_read: unexpected result");
  fuzz_check(line >= 0, "config_read: negative line number");
  char name[CONFIG_LOGFILE_SIZE + 8];
  // Filled with 'x' so that a zero byte found below can only come from config_get_logfile.
  std::memset(name, 'x', sizeof name);
  config_get_logfile(name);
  fuzz_check(std::memchr(name, '\0', CONFIG_LOGFILE_SIZE) != nullptr,
             "config_get_logfile: name not ended within its buffer");
  return 0;
}
