// Fuzz target: the game detail file detail.data.
#include <cstring>

#include "fuzz_support.h"
#include "services/detail.h"
#include "util/result.h"

// Opens the input as detail.data and, when it is accepted, checks the record's fields through the
// getters; a refused input ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz_dir();
  fuzz_write("detail.data", data, size);
  detail* d = nullptr;
  int rc = detail_open(&d, dir.c_str());
  fuzz_check(rc == RC_OK || rc == RC_BAD, "detail_open: unexpected result");
  // RC_OK must come with a record and RC_BAD with none, so testing d alone is enough below.
  fuzz_check((rc == RC_OK) == (d != nullptr), "detail_open: record and result disagree");
  if (d == nullptr) return 0;
  // A record handed out keeps the rules the rest of the host relies on.
  char name[16];
  detail_get_name(name, d);
  fuzz_check(std::memchr(name, '\0', sizeof name) != nullptr, "detail: name not ended");
  fuzz_check(name[0] != '\0', "detail: empty name accepted");
  fuzz_check(detail_get_planets(d) != 0, "detail: planets 0 accepted");
  // The comparison is strict: bounds 5 and 6 pass, 5 and 5 fail.
  fuzz_check(detail_get_xmin(d) < detail_get_xmax(d), "detail: x bounds out of order");
  fuzz_check(detail_get_ymin(d) < detail_get_ymax(d), "detail: y bounds out of order");
  fuzz_check(detail_get_maxdist(d) != 0 && detail_get_speed(d) != 0, "detail: zero travel rule");
  for (int32_t phase : {detail_get_movement_phase(d), detail_get_production_phase(d),
                        detail_get_victory_phase(d), detail_get_orders_phase(d)}) {
    fuzz_check(phase == 0 || phase == 1, "detail: phase switch neither 0 nor 1");
  }
  // The fuzzer calls this function many times in one process, so each record opened is closed
  // before returning.
  detail_close(d);
  return 0;
}
