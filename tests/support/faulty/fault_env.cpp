// The test-built program corvanth_faulty is corvanth with the fault switch:
// before main runs, the switch is set from the environment
// (CORVANTH_FAULT_WRITE, CORVANTH_FAULT_CALL; see support/fault_switch.h).
#include "support/fault_switch.h"

namespace {

const bool kSwitchSet = [] {
  fault_switch_from_env();
  return true;
}();

}  // namespace
