// Fuzz target: the report file report.data.  Every record read is appended
// again and must read back with the same fields and list entries.
#include <cstdio>
#include <memory>
#include <vector>

#include "exchange/report.h"
#include "exchange_roundtrip.h"
#include "util/result.h"

namespace {

// Flattens a report record and its list entries into one string, so that a change in a field read
// shows up as a change in text. describe_report takes the record's own fields first, then walks
// the entries through the same record object, with name_of wrapping the getters that fill a
// caller's buffer. Api hands these calls to exchange_roundtrip, which the entry function runs once
// per input.
std::string name_of(char* (*get)(char*, const report*), const report* r) {
  char buf[NAME_SIZE] = {};
  get(buf, r);
  return std::string(buf) + "|";
}

// Every field a getter gives, of the record and of each list entry, as one text.
std::string describe_report(report* r) {
  // Reused for each entry below, where six ints of up to 11 characters, five spaces and two
  // brackets need at most 73.
  char nums[128];
  std::snprintf(nums, sizeof nums, "%c %d %d %d %d %d %c|", report_get_kind(r),
                report_get_player_id(r), report_get_fleet_number(r), report_get_ships(r),
                report_get_enemy_ships(r), report_get_production(r), report_get_reason(r));
  std::string out = nums;
  // The list deduces one function pointer type, so each getter in it must have the same signature.
  for (auto get :
       {report_get_homeworld, report_get_empire_name, report_get_enemy_name, report_get_planet_name,
        report_get_centre, report_get_origin, report_get_destination, report_get_winner,
        report_get_sender, report_get_recipient}) {
    out += name_of(get, r);
  }
  std::unique_ptr<char[]> text = report_get_text(r);
  out += text == nullptr ? std::string("(none)") : std::string("'") + text.get();
  long n = 0;
  // The position in the list is kept in r, so getters already used above, such as
  // report_get_ships, are called again here for the current entry.
  for (int rc = report_first_entry(r); rc == RC_OK; rc = report_next_entry(r)) {
    location loc = report_get_location(r);
    std::snprintf(nums, sizeof nums, "[%d %d %d %d %d %d]", loc.x, loc.y,
                  report_get_fleet_number(r), report_get_ships(r), report_get_production(r),
                  report_get_distance(r));
    out += nums + name_of(report_get_entry_name, r) + name_of(report_get_origin, r) +
           name_of(report_get_destination, r);
    // Counts the entry just described: with 3 entries, n = 3 passes and a fourth step aborts.
    fuzz_check(++n <= static_cast<long>(r->entries.size()), "report: entry walk does not end");
  }
  return out;
}

struct Api {
  using Rec = report;
  static constexpr const char* kFile = "report.data";
  static int open(const char* dir) { return report_open(dir); }
  static int close() { return report_close(); }
  static Rec* make() { return report_new(); }
  static void free(Rec* r) { report_free(r); }
  static int first(Rec* r) { return report_first(r); }
  static int next(Rec* r) { return report_next(r); }
  static int append(const Rec* r) { return report_append(r); }
  static std::string describe(Rec* r) { return describe_report(r); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  exchange_roundtrip<Api>(data, size);
  return 0;
}
