// What the orders look up, kept beside the tables for the length of an
// orders phase: the planet a name finds, which planets an empire owns, which
// planets lie in a square of the map, and which fleets an empire has, each in
// the order of the index walk that the lists follow.
//
// Within an orders phase no planet is added or renamed and fleets are only
// added, with a number above all others, so the index order of both tables
// is fixed apart from new fleets at its end.  The structures are built on
// the first question, from one walk of the table in key order, and only when
// the table is sound (its index strictly ascending, one entry per record,
// each record carrying its entry's key), so that the walk and the lookups by
// key agree on every record: any other table leaves the question to the
// literal walk or search of the table (the caller's).
// Owners change in a phase only through joins (which the join order notes)
// and resignations (which the answers see, as every record is read afresh
// before it is used).
#pragma once

#include <cstdint>
#include <vector>

#include "util/location.h"

struct fleet;
struct planet;

// The orders phase holds one of these while it runs; outside it, and when
// a table does not qualify, the lookups below answer false.
class LookupSession {
 public:
  LookupSession();
  ~LookupSession();
  LookupSession(const LookupSession&) = delete;
  LookupSession& operator=(const LookupSession&) = delete;
};

// A planet as the key-order walk met it: its place in the walk, its stored
// name (a whole field: the text, then zeros), its location and where its
// record lies (none changes within a phase).
struct WalkedPlanet {
  uint32_t place;
  char name[16];
  location loc;
  int32_t offset;
};

// planet_find, answered from the lookup when it is ready: the same result and
// the same record in `p`.  The table's walks are left elsewhere than a find
// leaves them, so no walk may go on after it with next or prev (every walk of
// the rules begins with first).
[[nodiscard]] int lookup_find_planet(planet* p, const char* name);

// A find of `name` follows soon: where the lookup is ready, the memory is
// asked for what that find reads first.  Changes nothing else.
void lookup_expect_planet(const char* name);

// Reads afresh into `p` the planet `w` of an answer above: what planet_find
// by its name would read.
[[nodiscard]] int lookup_read_planet(planet* p, const WalkedPlanet* w);

// The places in walk order of the planets that may be owned by `owner`
// (every planet that is, and perhaps some that were; none for the empty
// name, which owns nothing); false when the literal walk must answer.
bool lookup_owned_planets(const char* owner, std::vector<const WalkedPlanet*>* out);

// The planets whose location lies at most `radius` from `centre` in both
// coordinates, in walk order; false when the literal walk must answer.
bool lookup_planets_near(location centre, int32_t radius,
                         std::vector<const WalkedPlanet*>* out);

// The numbers, ascending, of the fleets that may belong to `owner` (every
// one that does; none for the empty name); false when the literal walk
// must answer.
bool lookup_owned_fleets(const char* owner, std::vector<int32_t>* out);

// A planet has just been written with `p`'s owner (a join).
void lookup_note_owner(const planet* p);

// A new fleet has been written (`rc` is fleets_write's result).
void lookup_note_fleet(const fleet* f, int rc);

// The number of the fleet whose entry is the last of the index, as
// fleets_last would read it, when the fleet lookup has been built already
// (a send does not build it); false when the table must be asked.
bool lookup_last_fleet_number(int32_t* number);

// Where a join's walk in file order for the first unclaimed planet may
// begin: the offset of the planet the previous join of the phase found (no
// planet gets unclaimed within a phase, so every one before it is claimed),
// or 0 for the first record.
long lookup_unclaimed_from();
// A join's walk found its first unclaimed planet at `offset`.
void lookup_note_unclaimed(long offset);

// True when the planet lookup is built and answers the finds of this phase:
// the table was found sound, so a find by a planet's stored name reads the
// very record that carries it.  Never builds the lookup.
bool lookup_planets_ready();
