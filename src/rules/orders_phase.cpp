// The orders phase: every order of orders.data, in file order, handed to its
// handler.  The orders file is only read, never changed.
#include "exchange/orders.h"
#include "rules/lookup.h"
#include "rules/rules.h"
#include "services/msg.h"
#include "util/result.h"

void phase_orders(const detail* d, const char* game_dir) {
  // The lists and maps of the orders look their planets and fleets up here.
  const LookupSession lookups;
  order* o = orders_new();
  if (o == nullptr) return;
  // No orders file, or one with a wrong magic: there is nothing to carry out.
  if (orders_open(game_dir) != RC_OK) {
    orders_free(o);
    return;
  }
  // The reader stops at the end of the file and at a record it cannot
  // read (an unknown kind, a record cut short); the rest is not carried out.
  for (int rc = orders_first(o); rc == RC_OK; rc = orders_next(o)) {
    msg_processing_order(orders_get_kind(o));
    order_dispatch(o, d);
  }
  msg_orders_processed();
  orders_free(o);
  orders_close();
}

void order_dispatch(const order* o, const detail* d) {
  switch (orders_get_kind(o)) {
    case 'F':
      fleets_order(o);
      break;
    case 'J':
      join_order(o);
      break;
    case 'M':
      map_order(o);
      break;
    case 'P':
      planets_order(o);
      break;
    case 'R':
      resign_order(o);
      break;
    case 'S':
      send_order(o, d);
      break;
    case 'W':
      write_order(o);
      break;
    default:
      break;
  }
}
