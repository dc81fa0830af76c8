// Fuzz target: the text form of orders that corvanth-orders reads.  An input
// that parses without errors must come back as the same orders when its
// orders are formatted and parsed again.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "orders_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  OrdersText first = orders_text_parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!first.errors.empty()) return 0;
  std::string text;
  for (const order& o : first.orders) {
    std::string line = orders_text_format(o);
    fuzz_check(!line.empty(), "orders text: a parsed order has no text form");
    text += line + "\n";
  }
  OrdersText again = orders_text_parse(text);
  fuzz_check(again.errors.empty(), "orders text: formatted orders do not parse");
  fuzz_check(again.orders.size() == first.orders.size(), "orders text: number of orders changed");
  for (std::size_t i = 0; i < again.orders.size(); ++i) {
    fuzz_check(orders_text_format(again.orders[i]) == orders_text_format(first.orders[i]),
               "orders text: an order changed on its way back");
  }
  return 0;
}
