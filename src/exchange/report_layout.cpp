// The fields of the fifteen report kinds and of their list entries.
#include "exchange/report_layout.h"

namespace {

using F = Field;
// Each array gives the order of a record's fields after its kind byte, and read and append both
// walk it, so reordering one makes records already stored read back wrongly.
constexpr Field kArrival[] = {F::kEmpireName, F::kFleetNumber};
constexpr Field kAttack[] = {F::kEmpireName, F::kFleetNumber, F::kEnemyName, F::kShips,
                             F::kEnemyShips};
constexpr Field kDefence[] = {F::kEmpireName, F::kPlanetName, F::kEnemyName, F::kShips,
                              F::kEnemyShips};
// No field here may also be in the layout of the 'F' entries: access looks in the record first, so
// the entry's own value would be out of the accessors' reach.
constexpr Field kFleetList[] = {F::kEmpireName, F::kEntries};
constexpr Field kScouting[] = {F::kEmpireName, F::kFleetNumber, F::kEnemyName, F::kProduction,
                               F::kShips};
constexpr Field kJoined[] = {F::kPlayerId, F::kHomeworld};
constexpr Field kMapView[] = {F::kEmpireName, F::kCentre, F::kEntries};
constexpr Field kPlanetList[] = {F::kEmpireName, F::kEntries};
constexpr Field kSent[] = {F::kEmpireName, F::kFleetNumber, F::kOrigin, F::kDestination, F::kShips};
constexpr Field kVictory[] = {F::kEmpireName, F::kWinner};
constexpr Field kMessage[] = {F::kEmpireName, F::kSender, F::kText};
// In the file this takes 6 bytes: 1 for the kind, 4 for the player id and 1 for the reason.
constexpr Field kJoinRefused[] = {F::kPlayerId, F::kReason};
constexpr Field kMapRefused[] = {F::kEmpireName, F::kCentre, F::kReason};
constexpr Field kSendRefused[] = {F::kEmpireName, F::kOrigin, F::kDestination, F::kShips,
                                  F::kReason};
constexpr Field kWriteRefused[] = {F::kEmpireName, F::kRecipient, F::kReason};

constexpr std::span<const Field> layout_of(char kind) {
  switch (kind) {
    case 'A':
      return kArrival;
    case 'B':
      return kAttack;
    case 'D':
      return kDefence;
    case 'F':
      return kFleetList;
    case 'I':
      return kScouting;
    case 'J':
      return kJoined;
    case 'M':
      return kMapView;
    case 'P':
      return kPlanetList;
    case 'S':
      return kSent;
    case 'V':
      return kVictory;
    case 'W':
      return kMessage;
    case 'j':
      return kJoinRefused;
    case 'm':
      return kMapRefused;
    case 's':
      return kSendRefused;
    case 'w':
      return kWriteRefused;
    // The empty span marks an unknown kind: read answers RC_MAGIC for it, while append returns
    // RC_OK and writes nothing.
    default:
      return {};
  }
}

constexpr ReportFieldSets make_field_sets() {
  ReportFieldSets sets{};
  for (int k = 0; k < 256; ++k) {
    // Where char is signed, k = 200 becomes -56 here; report_fields casts back to unsigned char
    // and so finds index 200 again.
    char kind = static_cast<char>(k);
    for (Field f : layout_of(kind)) sets.record[k] |= field_bit(f);
    // Stays 0 for a kind without a list, which is what has_list tests.
    for (Field f : report_entry_layout_of(kind)) sets.entry[k] |= field_bit(f);
  }
  return sets;
}

}  // namespace

// Made from the layouts when the program is built.
const ReportFieldSets kReportFieldSets = make_field_sets();

std::span<const Field> report_layout(char kind) {
  return layout_of(kind);
}

std::span<const Field> report_entry_layout(char kind) {
  return report_entry_layout_of(kind);
}
