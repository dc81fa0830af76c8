// Test support: orders of every verb, and a report.data with one record of every kind.
#include "support/samples.h"

#include <stdexcept>

#include "exchange/report.h"
#include "util/result.h"

namespace {

// Supplies fixed sample data for tests of the exchange formats: order lines, a report file and the
// JSON keys expected for each kind of record. write_sample_report() reuses one report object: it
// sets the kind, fills in the fields, appends the record and goes on to the next. Lists are built
// entry by entry through add_planet() and add_fleet(). The key table follows the same sequence as
// the appended records, so a change to one needs the matching change to the other.
void add_planet(report* r, const char* name, int16_t x, int16_t y) {
  report_add_entry(r);
  report_set_entry_name(r, name);
  report_set_location(r, location{x, y});
}

// The entry is added before its fields are set, because the setters that follow are meant for the
// newest entry.
void add_fleet(report* r, int32_t number, const char* from, const char* to, int32_t ships,
               int32_t distance) {
  report_add_entry(r);
  report_set_fleet_number(r, number);
  report_set_origin(r, from);
  report_set_destination(r, to);
  report_set_ships(r, ships);
  report_set_distance(r, distance);
}

}  // namespace

// Two layers of escapes meet here: \\x01 in this source is the four characters \x01 in the order
// text, while \xC3\xA9 puts two raw UTF-8 bytes there. The numbers -2147483648 and 2147483647 are
// the limits of a signed 32-bit integer. The extern declaration in the header gives this const
// array external linkage; without it the name would be local to this source.
const char kEveryVerbText[] =
    "join 17 Vega\n"
    "send Vega Aeli Brrai 10\n"
    "planets Vega\n"
    "fleets Vega\n"
    "map Vega Aeli\n"
    "write Vega * \"Hello, all\"\n"
    "resign Vega\n"
    "join -2147483648 \"New Terra\"\n"
    "send \"a b\" \"a\\\"b\" \"#1\" 2147483647\n"
    "write Vega \"back\\\\slash\" \"tab\\tnl\\ncr\\r\\x01\\x7F\\x1F \\\\u00e9 \xC3\xA9\"\n";

int write_sample_report(const std::string& dir) {
  // The file is created before it is opened, and a failed create skips the open.
  if (report_create(dir.c_str()) != RC_OK || report_open(dir.c_str()) != RC_OK) {
    throw std::runtime_error("cannot create the sample report in " + dir);
  }
  report* r = report_new();
  int count = 0;
  // Counts only after a successful append, so the returned number is that of the records accepted;
  // a failure throws instead of giving a short count.
  auto append = [&] {
    if (report_append(r) != RC_OK) throw std::runtime_error("cannot append");
    ++count;
  };
  // Kinds 'J' and 'j' name a player by number and have no empire, so they set their kind directly
  // instead of using this.
  auto start = [&](char kind, const char* empire) {
    report_set_kind(r, kind);
    report_set_empire_name(r, empire);
  };
  start('A', "Vega");
  report_set_fleet_number(r, 3);
  append();
  start('B', "Vega");
  report_set_fleet_number(r, 5);
  report_set_enemy_name(r, "Orion");
  report_set_ships(r, 4);
  report_set_enemy_ships(r, 0);
  append();
  start('D', "Orion");
  report_set_planet_name(r, "Bel Tor");
  report_set_enemy_name(r, "Vega");
  report_set_ships(r, 0);
  report_set_enemy_ships(r, 4);
  append();
  start('F', "Vega");
  add_fleet(r, 7, "Aeli", "Cyr", 12, 9);
  add_fleet(r, 8, "Aeli", "Dun", 1, 2);
  append();
  start('I', "Vega");
  report_set_fleet_number(r, 9);
  // The empty name is set explicitly, so the record does not depend on what the reused report held
  // before.
  report_set_enemy_name(r, "");
  report_set_production(r, 3);
  report_set_ships(r, 11);
  append();
  report_set_kind(r, 'J');
  report_set_player_id(r, 17);
  report_set_homeworld(r, "Aeli");
  append();
  start('M', "Vega");
  report_set_centre(r, "Aeli");
  add_planet(r, "Aeli", 10, 20);
  add_planet(r, "Cyr", 4, 14);
  add_planet(r, "Dun", 17, 27);
  append();
  start('P', "Vega");
  add_planet(r, "Aeli", 10, 20);
  // Production and ships belong to the entry just added, so they must be set before the next
  // add_planet() call.
  report_set_production(r, 5);
  report_set_ships(r, 30);
  add_planet(r, "Bel Tor", -20, 5);
  report_set_production(r, 2);
  report_set_ships(r, 4);
  append();
  start('S', "Vega");
  report_set_fleet_number(r, 11);
  report_set_origin(r, "Aeli");
  report_set_destination(r, "Cyr");
  report_set_ships(r, 6);
  append();
  start('V', "Vega");
  report_set_winner(r, "Orion");
  append();
  start('W', "Vega");
  report_set_sender(r, "Orion");
  // The quotes and the newline make a writer of text or JSON escape something.
  report_set_text(r, "Hello, \"all\"\n");
  append();
  report_set_kind(r, 'j');
  report_set_player_id(r, 18);
  report_set_reason(r, 'D');
  append();
  start('m', "Vega");
  report_set_centre(r, "Zed");
  report_set_reason(r, 'U');
  append();
  start('s', "Vega");
  report_set_origin(r, "Aeli");
  report_set_destination(r, "Xan");
  // A negative count checks that the sign survives writing and reading.
  report_set_ships(r, -1);
  report_set_reason(r, 'D');
  append();
  start('w', "Vega");
  report_set_recipient(r, "Nobody");
  report_set_reason(r, 'R');
  append();
  report_free(r);
  report_close();
  return count;
}

const std::vector<KindKeys>& report_json_keys() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The refused kinds list reason_text after reason, although the sample records set only
  // the reason letter; the text is therefore expected from whatever writes the JSON.
  static const std::vector<KindKeys> keys = {
      {"arrival", {"kind", "letter", "empire_name", "fleet_number"}, {}},
      {"attack",
       {"kind", "letter", "empire_name", "fleet_number", "enemy_name", "ships", "enemy_ships"},
       {}},
      {"defence",
       {"kind", "letter", "empire_name", "planet_name", "enemy_name", "ships", "enemy_ships"},
       {}},
      {"fleet_list",
       {"kind", "letter", "empire_name", "entries"},
       {"fleet_number", "origin", "destination", "ships", "distance"}},
      {"scouting",
       {"kind", "letter", "empire_name", "fleet_number", "enemy_name", "production", "ships"},
       {}},
      {"joined", {"kind", "letter", "player_id", "homeworld"}, {}},
      {"map_view", {"kind", "letter", "empire_name", "centre", "entries"}, {"name", "x", "y"}},
      {"planet_list",
       {"kind", "letter", "empire_name", "entries"},
       {"name", "x", "y", "production", "ships"}},
      {"sent",
       {"kind", "letter", "empire_name", "fleet_number", "origin", "destination", "ships"},
       {}},
      {"victory", {"kind", "letter", "empire_name", "winner"}, {}},
      {"message", {"kind", "letter", "empire_name", "sender", "text"}, {}},
      {"join_refused", {"kind", "letter", "player_id", "reason", "reason_text"}, {}},
      {"map_refused", {"kind", "letter", "empire_name", "centre", "reason", "reason_text"}, {}},
      {"send_refused",
       {"kind", "letter", "empire_name", "origin", "destination", "ships", "reason", "reason_text"},
       {}},
      {"write_refused",
       {"kind", "letter", "empire_name", "recipient", "reason", "reason_text"},
       {}},
  };
  return keys;
}
