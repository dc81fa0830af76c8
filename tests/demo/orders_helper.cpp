// The demo's stand-in for a front end: writes a game's orders.data from
// orders given as words, and shows report.data one record per line.
//
//   corvanth_demo_orders write <game-dir> "<order>" ...
//   corvanth_demo_orders show <game-dir>
//
// Orders: "J <player> <empire>", "R <empire>", "P <empire>", "F <empire>",
// "M <empire> <centre>", "S <empire> <origin> <destination> <ships>",
// "W <empire> <recipient> <text ...>" (recipient "*" for every empire).
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/orders.h"
#include "support/exchange_text.h"
#include "util/result.h"

namespace {

// The order an argument describes; false when it is not one.
bool parse_order(const std::string& text, order* out) {
  std::istringstream in(text);
  std::string kind, first, a, b;
  long n = 0;
  if (!(in >> kind >> first) || kind.size() != 1) return false;
  switch (kind[0]) {
    case 'J':  // the first word is the player's number
      if (!(in >> a)) return false;
      *out = make_order::join(static_cast<int32_t>(std::strtol(first.c_str(), nullptr, 10)), a);
      return true;
    case 'R':
      *out = make_order::resign(first);
      return true;
    case 'P':
      *out = make_order::planets(first);
      return true;
    case 'F':
      *out = make_order::fleets(first);
      return true;
    case 'M':
      if (!(in >> a)) return false;
      *out = make_order::map(first, a);
      return true;
    case 'S':
      if (!(in >> a >> b >> n)) return false;
      *out = make_order::send(first, a, b, static_cast<int32_t>(n));
      return true;
    case 'W': {
      if (!(in >> a)) return false;
      std::string rest;
      std::getline(in >> std::ws, rest);
      *out = make_order::write(first, a, rest);
      return true;
    }
    default:
      return false;
  }
}

int write_all(const std::string& dir, int count, char** texts) {
  std::remove((dir + "orders.data").c_str());  // the last turn's orders are done with
  if (orders_create(dir.c_str()) != RC_OK || orders_open(dir.c_str()) != RC_OK) {
    std::printf("cannot create %sorders.data\n", dir.c_str());
    return 1;
  }
  int status = 0;
  for (int i = 0; i < count; ++i) {
    order o{};
    if (!parse_order(texts[i], &o) || orders_append(&o) != RC_OK) {
      std::printf("bad order: %s\n", texts[i]);
      status = 1;
    }
  }
  orders_close();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "write") return write_all(argv[2], argc - 3, argv + 3);
  if (argc == 3 && std::string(argv[1]) == "show") {
    for (const std::string& line : report_lines(argv[2])) std::printf("  %s\n", line.c_str());
    return 0;
  }
  std::printf("usage: %s write <game-dir> <order>... | show <game-dir>\n", argv[0]);
  return 2;
}
