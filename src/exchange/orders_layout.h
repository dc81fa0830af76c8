// The layout of every order kind: its fields in file order and where each
// lives in an order.  Shared by the orders module and the test tree's
// straightforward reader.
//
// Internal to src/exchange.
#pragma once

#include <span>

#include "exchange/exchange_io.h"
#include "exchange/orders.h"

// The fields of a kind in file order; empty for an unknown kind.
std::span<const Field> orders_layout(char kind);
// Where a field lives in an order; an empty slot if it has none.
Slot orders_slot(order& o, Field f);
