// The orders phase: every order of orders.data, in file order, handed to its
// handler.  The orders file is only read, never changed.
#include <utility>

#include "exchange/orders.h"
#include "rules/lookup.h"
#include "rules/rules.h"
#include "services/msg.h"
#include "util/name.h"
#include "util/result.h"

namespace {

bool known_kind(char kind) {
  switch (kind) {
    case 'J':
    case 'S':
    case 'P':
    case 'F':
    case 'M':
    case 'W':
    case 'R':
      return true;
    default:
      return false;
  }
}

// Tell the log why orders of a present orders.data were not read: opening
// the file gave `rc` (a missing file is no news), or the read of the record
// at `offset`, whose kind byte is `kind`, gave `rc`.  The console and the
// turn go on as ever.
void warn_unopened(int rc, const char* game_dir) {
  if (rc == RC_MAGIC) {
    msg_orders_bad_header(game_dir);
  } else if (rc != RC_NONE) {
    msg_orders_unreadable(game_dir);
  }
}

void warn_unread(int rc, long offset, char kind, const char* game_dir) {
  if (rc == RC_NOMEM) {
    msg_orders_out_of_memory(offset, game_dir);
  } else if (rc == RC_MAGIC && known_kind(kind)) {
    msg_orders_cut_short(offset, game_dir);
  } else if (rc == RC_MAGIC) {
    msg_orders_unknown_kind(offset, game_dir);
  }
}

// The planets the next order will look up by name are asked for while the
// current one is carried out (the lookup's memory is large and visited in
// no order).
void expect_planets_of(const order* o) {
  char name[NAME_SIZE];
  switch (orders_get_kind(o)) {
    case 'S':
      lookup_expect_planet(orders_get_destination(name, o));
      lookup_expect_planet(orders_get_origin(name, o));
      break;
    case 'M':
      lookup_expect_planet(orders_get_centre(name, o));
      break;
    default:
      break;
  }
}

}  // namespace

int phase_orders(const detail* d, const char* game_dir) {
  // The lists and maps of the orders look their planets and fleets up here.
  const LookupSession lookups;
  order* o = orders_new();
  if (o == nullptr) return RC_NOMEM;
  // Each order is read before the one ahead of it is carried out.
  order* next = orders_new();
  if (next == nullptr) {
    orders_free(o);
    return RC_NOMEM;
  }
  // No orders file: there is nothing to carry out.  One that is there but
  // cannot be read, or has a wrong magic, is noted in the log.
  int rc = orders_open_read(game_dir);
  if (rc != RC_OK && orders_read_failed()) {
    orders_free(next);
    orders_free(o);
    return RC_IO;
  }
  if (rc != RC_OK) {
    warn_unopened(rc, game_dir);
    orders_free(next);
    orders_free(o);
    return RC_OK;
  }
  // The reader stops at the end of the file and at a record it cannot
  // read (an unknown kind, a record cut short); the rest is not carried out.
  int result = RC_OK;
  long offset = orders_tell();
  rc = orders_first(o);
  while (rc == RC_OK) {
    long next_offset = orders_tell();
    int next_rc = orders_next(next);
    if (next_rc == RC_OK) expect_planets_of(next);
    msg_processing_order(orders_get_kind(o));
    result = first_failure(result, order_dispatch(o, d));
    offset = next_offset;
    rc = next_rc;
    std::swap(o, next);
  }
  // A failing disk is no end of the orders: the turn does not go on as if it were.
  if (rc == RC_IO && orders_read_failed()) result = first_failure(result, RC_IO);
  warn_unread(rc, offset, orders_get_kind(o), game_dir);
  msg_orders_processed();
  orders_free(next);
  orders_free(o);
  orders_close();
  return result;
}

int order_dispatch(const order* o, const detail* d) {
  switch (orders_get_kind(o)) {
    case 'F':
      return fleets_order(o);
    case 'J':
      return join_order(o);
    case 'M':
      return map_order(o);
    case 'P':
      return planets_order(o);
    case 'R':
      return resign_order(o);
    case 'S':
      return send_order(o, d);
    case 'W':
      return write_order(o);
    default:
      return RC_OK;
  }
}
