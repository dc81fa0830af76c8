// The test-built program corvanth_faulty is corvanth with the fault switch:
// before main runs, the switch is set from the environment
// (CORVANTH_FAULT_WRITE, CORVANTH_FAULT_CALL; see support/fault_switch.h).
// With CORVANTH_FAULT_COUNT set, the program ends by writing "calls N" to
// its error output: the calls that read or change a file which the run made.
#include <cstdio>
#include <cstdlib>

#include "support/fault_switch.h"

namespace {

void report_count() { std::fprintf(stderr, "calls %ld\n", fault_calls_count()); }

const bool kSwitchSet = [] {
  fault_switch_from_env();
  if (std::getenv("CORVANTH_FAULT_COUNT") != nullptr) std::atexit(report_count);
  return true;
}();

}  // namespace
