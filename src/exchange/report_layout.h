// The layout of every report kind: its fields in file order, the fields of
// its list entries, and where each field lives in a report or an entry.
// Shared by the record's accessors and the file's reader and writer.
//
// Internal to src/exchange.
#pragma once

#include <cstdint>
#include <span>

#include "exchange/exchange_io.h"
#include "exchange/report.h"

// The fields of a kind in file order (a list kind ends with Field::kEntries);
// empty for an unknown kind.
std::span<const Field> report_layout(char kind);
// The fields of one list entry of a kind in file order; empty without a list.
std::span<const Field> report_entry_layout(char kind);
// The fields of a kind, and of its list entries, as a set: bit f for Field f.
uint32_t report_fields(char kind);
uint32_t report_entry_fields(char kind);
static_assert(static_cast<unsigned>(Field::kEntries) < 32, "a field set holds 32 fields");
inline constexpr uint32_t field_bit(Field f) {
  return uint32_t{1} << static_cast<unsigned>(f);
}
// Where a field lives in a record or an entry; an empty slot if it has none.
Slot report_slot(report& r, Field f);
Slot report_entry_slot(report_entry& e, Field f);
