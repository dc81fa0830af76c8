// Fuzz target: the orders file orders.data.  Every record read is appended
// again and must read back with the same fields.
#include <cstdio>
#include <memory>
#include <vector>

#include "exchange/orders.h"
#include "exchange_roundtrip.h"
#include "util/result.h"

namespace {

// Every field a getter gives, as one text.
std::string describe_orders(const order* o) {
  char names[5][NAME_SIZE] = {};
  orders_get_empire_name(names[0], o);
  orders_get_origin(names[1], o);
  orders_get_destination(names[2], o);
  orders_get_centre(names[3], o);
  orders_get_recipient(names[4], o);
  char nums[64];
  // At most 26 characters: the kind, two ints of up to 11 characters, two spaces and the bar.
  std::snprintf(nums, sizeof nums, "%c %d %d|", orders_get_kind(o), orders_get_player_id(o),
                orders_get_ships(o));
  std::string out = nums;
  // The bar after each name keeps the fields apart: "AB" and "" give "AB||", while "A" and "B"
  // give "A|B|".
  for (const auto& n : names) out += std::string(n) + "|";
  std::unique_ptr<char[]> text = orders_get_text(o);
  // The leading quote keeps a missing text apart from an empty one, which gives a lone quote, and
  // from a text that itself reads "(none)".
  out += text == nullptr ? std::string("(none)") : std::string("'") + text.get();
  return out;
}

// Gives the template exchange_roundtrip the orders calls under fixed names; all members are
// static, so no Api object is needed.
struct Api {
  using Rec = order;
  static constexpr const char* kFile = "orders.data";
  static int open(const char* dir) { return orders_open(dir); }
  static int close() { return orders_close(); }
  static Rec* make() { return orders_new(); }
  static void free(Rec* r) { orders_free(r); }
  static int first(Rec* r) { return orders_first(r); }
  static int next(Rec* r) { return orders_next(r); }
  static int append(const Rec* r) { return orders_append(r); }
  static std::string describe(Rec* r) { return describe_orders(r); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  exchange_roundtrip<Api>(data, size);
  return 0;
}
