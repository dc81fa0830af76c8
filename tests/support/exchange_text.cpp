// Orders built field by field and report records shown as text.
#include "support/exchange_text.h"

#include <sstream>

#include "util/name.h"
#include "util/result.h"

namespace make_order {

namespace {
// Each builder below starts here: the braces zero the whole order, so a field that its kind does
// not use stays zero, and the builder then sets only the fields that belong to its kind.
order of_kind(char kind, const std::string& empire) {
  order o{};
  orders_set_kind(&o, kind);
  orders_set_empire_name(&o, empire.c_str());
  return o;
}
}  // namespace

order join(int32_t player_id, const std::string& empire) {
  order o = of_kind('J', empire);
  orders_set_player_id(&o, player_id);
  return o;
}
order resign(const std::string& empire) {
  return of_kind('R', empire);
}
order planets(const std::string& empire) {
  return of_kind('P', empire);
}
order fleets(const std::string& empire) {
  return of_kind('F', empire);
}
order map(const std::string& empire, const std::string& centre) {
  order o = of_kind('M', empire);
  orders_set_centre(&o, centre.c_str());
  return o;
}
order send(const std::string& empire, const std::string& origin, const std::string& destination,
           int32_t ships) {
  order o = of_kind('S', empire);
  orders_set_origin(&o, origin.c_str());
  orders_set_destination(&o, destination.c_str());
  orders_set_ships(&o, ships);
  return o;
}
order write(const std::string& empire, const std::string& recipient, const std::string& text) {
  order o = of_kind('W', empire);
  orders_set_recipient(&o, recipient.c_str());
  orders_set_text(&o, text.c_str());
  return o;
}

}  // namespace make_order

namespace {

std::string name_of(char* (*get)(char*, const report*), const report& r) {
  char buf[NAME_SIZE];
  return get(buf, &r) != nullptr ? buf : "<none>";
}

std::string where(location l) {
  return "(" + std::to_string(l.x) + "," + std::to_string(l.y) + ")";
}

// The entries of a list report, each formatted by `entry`.
template <class Entry>
std::string entries(const report& r, Entry entry) {
  // Stepping through the entries changes the record it is given, so the walk runs on a copy and
  // the caller's const record keeps its place.
  report copy = r;
  std::string out;
  for (int rc = report_first_entry(&copy); rc == RC_OK; rc = report_next_entry(&copy)) {
    // The blank before the first entry belongs to the list: two entries a and b give " a, b" after
    // the caller's colon, while an empty list adds nothing and the line ends at the colon.
    out += out.empty() ? " " : ", ";
    out += entry(copy);
  }
  return out;
}

}  // namespace

// The kind letter goes out before the switch, so even an unknown kind shows it. Each case then
// calls just the getters that its kind needs; fleet 7 of Zor under 'A' gives "A Zor #7".
std::string report_line(const report& r) {
  std::ostringstream out;
  // As lambdas, these two call their getter only in the cases that print the name, and not for a
  // kind such as 'J'.
  auto empire = [&] { return name_of(report_get_empire_name, r); };
  auto enemy = [&] { return name_of(report_get_enemy_name, r); };
  out << r.kind << " ";
  switch (r.kind) {
    case 'J':
      out << report_get_player_id(&r) << " " << name_of(report_get_homeworld, r);
      break;
    case 'j':
      out << report_get_player_id(&r) << " " << report_get_reason(&r);
      break;
    case 'P':
      // The lambda must ask e, the copy standing on the current entry, and not r. Planet Rim at
      // 3,4 with production 5 and 10 ships becomes "Rim(3,4) 5/10".
      out << empire() << ":" << entries(r, [](const report& e) {
        return name_of(report_get_entry_name, e) + where(report_get_location(&e)) + " " +
               std::to_string(report_get_production(&e)) + "/" +
               std::to_string(report_get_ships(&e));
      });
      break;
    case 'M':
      out << empire() << " @" << name_of(report_get_centre, r) << ":"
          << entries(r, [](const report& e) {
               return name_of(report_get_entry_name, e) + where(report_get_location(&e));
             });
      break;
    case 'm':
      out << empire() << " @" << name_of(report_get_centre, r) << " " << report_get_reason(&r);
      break;
    case 'F':
      out << empire() << ":" << entries(r, [](const report& e) {
        // Fleet 7 from Rim to Sol with 12 ships at distance 3 becomes "#7 Rim>Sol 12 d3".
        return "#" + std::to_string(report_get_fleet_number(&e)) + " " +
               name_of(report_get_origin, e) + ">" + name_of(report_get_destination, e) + " " +
               std::to_string(report_get_ships(&e)) + " d" +
               std::to_string(report_get_distance(&e));
      });
      break;
    case 'S':
      out << empire() << " #" << report_get_fleet_number(&r) << " " << name_of(report_get_origin, r)
          << ">" << name_of(report_get_destination, r) << " " << report_get_ships(&r);
      break;
    case 's':
      out << empire() << " " << name_of(report_get_origin, r) << ">"
          << name_of(report_get_destination, r) << " " << report_get_ships(&r) << " "
          << report_get_reason(&r);
      break;
    case 'W': {
      // The local holds the text until it has been streamed, and a null one is shown as "<no
      // text>". The braces around this case are needed because later case labels may not jump past
      // the initialisation.
      auto text = report_get_text(&r);
      out << empire() << " from " << name_of(report_get_sender, r) << ": "
          << (text != nullptr ? text.get() : "<no text>");
      break;
    }
    case 'w':
      out << empire() << " to " << name_of(report_get_recipient, r) << " " << report_get_reason(&r);
      break;
    case 'A':
      out << empire() << " #" << report_get_fleet_number(&r);
      break;
    case 'B':
      out << empire() << " #" << report_get_fleet_number(&r) << " vs " << enemy() << " "
          << report_get_ships(&r) << ":" << report_get_enemy_ships(&r);
      break;
    case 'D':
      out << empire() << " " << name_of(report_get_planet_name, r) << " vs " << enemy() << " "
          << report_get_ships(&r) << ":" << report_get_enemy_ships(&r);
      break;
    case 'I':
      out << empire() << " #" << report_get_fleet_number(&r) << " " << enemy() << " "
          << report_get_production(&r) << "/" << report_get_ships(&r);
      break;
    case 'V':
      out << empire() << " winner " << name_of(report_get_winner, r);
      break;
    default:
      // An unexpected kind still yields a line, so there is one line for each record read.
      out << "unknown kind";
      break;
  }
  return out.str();
}

std::vector<std::string> report_lines(const std::string& dir) {
  std::vector<std::string> out;
  int rc = report_open(dir.c_str());
  // A failed open returns before a record is allocated, so there is nothing to free or close, and
  // the error is the only line.
  if (rc != RC_OK) {
    out.push_back("open error " + std::to_string(rc));
    return out;
  }
  report* r = report_new();
  // Each record is turned into text before report_next reuses r for the following one. The result
  // that ended the loop stays in rc for the check below.
  for (rc = report_first(r); rc == RC_OK; rc = report_next(r)) out.push_back(report_line(*r));
  // RC_NONE is the normal end of the file. Another result is added after the lines already
  // gathered: two good records and then a failure give three lines.
  if (rc != RC_NONE) out.push_back("read error " + std::to_string(rc));
  report_free(r);
  report_close();
  return out;
}
