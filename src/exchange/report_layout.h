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

// The fields of the entries of the three list kinds, known when the program
// is built (the writer stores each list kind's entries with its own code).
inline constexpr Field kPlanetEntryFields[] = {Field::kName, Field::kLocation, Field::kProduction,
                                              Field::kShips};
inline constexpr Field kMapEntryFields[] = {Field::kName, Field::kLocation};
inline constexpr Field kFleetEntryFields[] = {Field::kFleetNumber, Field::kOrigin,
                                              Field::kDestination, Field::kShips,
                                              Field::kDistance};

constexpr std::span<const Field> report_entry_layout_of(char kind) {
  switch (kind) {
    case 'F':
      return kFleetEntryFields;
    case 'M':
      return kMapEntryFields;
    case 'P':
      return kPlanetEntryFields;
    default:
      return {};
  }
}

// The fields of a kind, and of its list entries, as a set: bit f for Field f.
static_assert(static_cast<unsigned>(Field::kEntries) < 32, "a field set holds 32 fields");
inline constexpr uint32_t field_bit(Field f) {
  return uint32_t{1} << static_cast<unsigned>(f);
}
struct ReportFieldSets {
  uint32_t record[256];
  uint32_t entry[256];
};
extern const ReportFieldSets kReportFieldSets;
inline uint32_t report_fields(char kind) {
  return kReportFieldSets.record[static_cast<unsigned char>(kind)];
}
inline uint32_t report_entry_fields(char kind) {
  return kReportFieldSets.entry[static_cast<unsigned char>(kind)];
}

// Where a field lives in a record or an entry; an empty slot if it has none.
// Inline, so that an accessor that names its field reaches it directly.
inline Slot report_slot(report& r, Field f) {
  switch (f) {
    case Field::kPlayerId:
      return {.number = &r.player_id};
    case Field::kFleetNumber:
      return {.number = &r.fleet_number};
    case Field::kShips:
      return {.number = &r.ships};
    case Field::kEnemyShips:
      return {.number = &r.enemy_ships};
    case Field::kProduction:
      return {.number = &r.production};
    case Field::kEmpireName:
      return {.name = r.empire_name};
    case Field::kHomeworld:
      return {.name = r.homeworld};
    case Field::kEnemyName:
      return {.name = r.enemy_name};
    case Field::kPlanetName:
      return {.name = r.planet_name};
    case Field::kCentre:
      return {.name = r.centre};
    case Field::kOrigin:
      return {.name = r.origin};
    case Field::kDestination:
      return {.name = r.destination};
    case Field::kWinner:
      return {.name = r.winner};
    case Field::kSender:
      return {.name = r.sender};
    case Field::kRecipient:
      return {.name = r.recipient};
    case Field::kReason:
      return {.letter = &r.reason};
    case Field::kText:
      return {.text = &r.text};
    default:
      return {};
  }
}

inline Slot report_entry_slot(report_entry& e, Field f) {
  switch (f) {
    case Field::kFleetNumber:
      return {.number = &e.fleet_number};
    case Field::kShips:
      return {.number = &e.ships};
    case Field::kProduction:
      return {.number = &e.production};
    case Field::kDistance:
      return {.number = &e.distance};
    case Field::kName:
      return {.name = e.name};
    case Field::kOrigin:
      return {.name = e.origin};
    case Field::kDestination:
      return {.name = e.destination};
    case Field::kLocation:
      return {.loc = &e.loc};
    default:
      return {};
  }
}
