// Fuzz target: the readers of the C interface (corvanth/corvanth.h).  The
// input is written as both orders.data and report.data; each is read through
// C handles and must give, record for record and getter for getter, what the
// C++ modules give, and end with the same result.  Two handles on the same
// report read in turns must each see the whole file.
#include <string>
#include <vector>

#include "corvanth/corvanth.h"
#include "fuzz_support.h"
#include "support/capi_walk.h"

namespace {

void two_handles_in_turns(const Walk& want) {
  corvanth_report *a = nullptr, *b = nullptr;
  const char* dir = fuzz_dir().c_str();
  fuzz_check(corvanth_report_open(dir, &a) == CORVANTH_OK, "report opens once, not twice");
  fuzz_check(corvanth_report_open(dir, &b) == CORVANTH_OK, "second handle does not open");
  std::vector<std::string> got_a, got_b;
  int ra = corvanth_report_first(a), rb = corvanth_report_first(b);
  while (ra == CORVANTH_OK || rb == CORVANTH_OK) {
    if (ra == CORVANTH_OK) {
      got_a.push_back(capi_report_text(a));
      ra = corvanth_report_next(a);
    }
    if (rb == CORVANTH_OK) {
      got_b.push_back(capi_report_text(b));
      rb = corvanth_report_next(b);
    }
    fuzz_check(got_a.size() <= want.records.size() + 1, "handle reads past its records");
  }
  fuzz_check(ra == want.last && rb == want.last, "handles in turns end otherwise");
  fuzz_check(got_a == want.records && got_b == want.records, "handles in turns read otherwise");
  corvanth_report_close(a);
  corvanth_report_close(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_write("orders.data", data, size);
  fuzz_write("report.data", data, size);
  const std::string& dir = fuzz_dir();
  fuzz_check(capi_walk_orders(dir) == module_walk_orders(dir), "orders read otherwise through C");
  Walk report = capi_walk_report(dir);
  fuzz_check(report == module_walk_report(dir), "report read otherwise through C");
  if (report.opened == CORVANTH_OK) two_handles_in_turns(report);
  return 0;
}
