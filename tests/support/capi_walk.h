// Test support: the records of an exchange file, each written out as the
// answers of all its getters, read once through the C interface
// (corvanth/corvanth.h) and once through the C++ modules, so that the two
// readers can be compared record for record.
#pragma once

#include <string>
#include <vector>

struct Walk {
  int opened = -1;                   // the open's result
  int last = -1;                     // the result that ended the reading
  std::vector<std::string> records;  // of the records read with 0
  bool operator==(const Walk&) const = default;
};

// Reads dir + "report.data" (dir a prefix ending in '/') to its end: through
// a C handle, or through the report module's global operations.
Walk capi_walk_report(const std::string& dir);
Walk module_walk_report(const std::string& dir);
// The same for dir + "orders.data".
Walk capi_walk_orders(const std::string& dir);
Walk module_walk_orders(const std::string& dir);

// The C interface's reading of one handle's record in hand.
struct corvanth_report;
struct corvanth_orders;
std::string capi_report_text(corvanth_report* h);
std::string capi_orders_text(const corvanth_orders* h);
