// An example front end: it delivers a game's report.data (here it prints each
// record with the empire or player it is addressed to, then removes the file,
// as a front end does before the next turn) and writes the orders for the next
// turn as a fresh orders.data.  Built against the installed Corvanth library.
//
// The host reads orders.data in every turn and never empties it, so a front
// end replaces it after each turn: orders added behind the last turn's would
// run those again.
//
// Usage: corvanth-frontend GAMEDIR/   (the game's directory prefix)
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "exchange/orders.h"
#include "exchange/report.h"
#include "util/result.h"
#include "util/package_version.h"
#include "util/version.h"

namespace {

// Prints one line per record of dir's report.data and removes the file.
int deliver_report(const std::string& dir) {
  int rc = report_open(dir.c_str());
  if (rc == RC_IO) {
    std::printf("no report to deliver\n");
    return 0;
  }
  if (rc != RC_OK) {
    std::fprintf(stderr, "report.data is not a report file\n");
    return 1;
  }
  report* r = report_new();
  int count = 0;
  for (rc = report_first(r); rc == RC_OK; rc = report_next(r)) {
    char name[16];
    char kind = report_get_kind(r);
    if (kind == 'J' || kind == 'j') {
      std::printf("to player %d: %c", static_cast<int>(report_get_player_id(r)), kind);
    } else {
      std::printf("to %s: %c", report_get_empire_name(name, r), kind);
    }
    if (kind == 'W') {
      std::unique_ptr<char[]> text = report_get_text(r);
      std::printf(" from %s: %s", report_get_sender(name, r), text ? text.get() : "");
    }
    int entries = 0;
    for (int e = report_first_entry(r); e == RC_OK; e = report_next_entry(r)) ++entries;
    if (kind == 'F' || kind == 'M' || kind == 'P') std::printf(" with %d entries", entries);
    std::printf("\n");
    ++count;
  }
  report_free(r);
  report_close();
  if (rc != RC_NONE) {
    std::fprintf(stderr, "report.data is damaged after %d records\n", count);
    return 1;
  }
  std::remove((dir + "report.data").c_str());
  std::printf("delivered %d records\n", count);
  return 0;
}

// Replaces dir's orders.data with the next turn's orders of the example
// player: the previous turn's orders have run and must not run again.
int write_orders(const std::string& dir) {
  const std::string file = dir + "orders.data";
  if (std::remove(file.c_str()) != 0 && errno != ENOENT) return 1;
  if (orders_create(dir.c_str()) != RC_OK) return 1;
  if (orders_open(dir.c_str()) != RC_OK) return 1;
  order* o = orders_new();
  orders_set_kind(o, 'J');
  orders_set_player_id(o, 42);
  orders_set_empire_name(o, "Example");
  int rc = orders_append(o);
  orders_set_kind(o, 'P');
  orders_set_empire_name(o, "Example");
  rc = rc == RC_OK ? orders_append(o) : rc;
  orders_set_kind(o, 'W');
  orders_set_empire_name(o, "Example");
  orders_set_recipient(o, "*");
  orders_set_text(o, "Hello from the example front end");
  rc = rc == RC_OK ? orders_append(o) : rc;
  orders_free(o);
  int closed = orders_close();
  if (rc != RC_OK || closed != RC_OK) return 1;
  std::printf("wrote 3 orders\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvanth-frontend GAMEDIR/\n");
    return 10;
  }
  std::string dir = argv[1];
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::printf("example front end for %s (package %s)\n", kVersion, kPackageVersion);
  if (int rc = deliver_report(dir); rc != 0) return rc;
  return write_orders(dir);
}
