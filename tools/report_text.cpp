// Reading a report file whole, and its records as readable text and as JSON.
#include "report_text.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <nlohmann/json.hpp>
#include <utility>

#include "orders_text.h"
#include "services/detail.h"
#include "tool_files.h"
#include "tool_show.h"
#include "util/name.h"
#include "util/result.h"

namespace {

// Every field a record can carry, in the order the kinds declare them.
enum class RF {
  // A new field needs a name in field_name and a getter: in field_text, or in field_number with an
  // entry in is_number. Without one, report_json writes it as empty text.
  kPlayerId,
  kHomeworld,
  kEmpireName,
  kFleetNumber,
  kPlanetName,
  kEnemyName,
  kCentre,
  kOrigin,
  kDestination,
  kShips,
  kEnemyShips,
  kProduction,
  kWinner,
  kSender,
  kRecipient,
  kText,
  kReason,
  kEntries,
};

// fields has five slots and count says how many are in use. Slots left out of an initializer are
// zero, which reads as kPlayerId, so loops must stop at count.
struct Kind {
  char letter;
  const char* name;
  std::array<RF, 5> fields;
  std::size_t count;
};

using enum RF;
// The order of the fields is the order of the keys in report_json, and the name doubles as the
// label in the text form. Letters are told apart by case: 'J' is a join, 'j' a refused one.
constexpr Kind kKinds[] = {
    {'A', "arrival", {kEmpireName, kFleetNumber}, 2},
    {'B', "attack", {kEmpireName, kFleetNumber, kEnemyName, kShips, kEnemyShips}, 5},
    {'D', "defence", {kEmpireName, kPlanetName, kEnemyName, kShips, kEnemyShips}, 5},
    {'F', "fleet_list", {kEmpireName, kEntries}, 2},
    {'I', "scouting", {kEmpireName, kFleetNumber, kEnemyName, kProduction, kShips}, 5},
    {'J', "joined", {kPlayerId, kHomeworld}, 2},
    {'M', "map_view", {kEmpireName, kCentre, kEntries}, 3},
    {'P', "planet_list", {kEmpireName, kEntries}, 2},
    {'S', "sent", {kEmpireName, kFleetNumber, kOrigin, kDestination, kShips}, 5},
    {'V', "victory", {kEmpireName, kWinner}, 2},
    {'W', "message", {kEmpireName, kSender, kText}, 3},
    {'j', "join_refused", {kPlayerId, kReason}, 2},
    {'m', "map_refused", {kEmpireName, kCentre, kReason}, 3},
    {'s', "send_refused", {kEmpireName, kOrigin, kDestination, kShips, kReason}, 5},
    {'w', "write_refused", {kEmpireName, kRecipient, kReason}, 3},
};

// Null for a letter not in the table; report_json answers that with "{}", and report_file_walk
// tells its damage message whether the letter was found.
const Kind* kind_of(char letter) {
  for (const Kind& k : kKinds) {
    if (k.letter == letter) return &k;
  }
  return nullptr;
}

// No default case, so a compiler that checks enum switches can point out a field without a name.
// The text becomes the JSON key.
const char* field_name(RF f) {
  switch (f) {
    case kPlayerId:
      return "player_id";
    case kHomeworld:
      return "homeworld";
    case kEmpireName:
      return "empire_name";
    case kFleetNumber:
      return "fleet_number";
    case kPlanetName:
      return "planet_name";
    case kEnemyName:
      return "enemy_name";
    case kCentre:
      return "centre";
    case kOrigin:
      return "origin";
    case kDestination:
      return "destination";
    case kShips:
      return "ships";
    case kEnemyShips:
      return "enemy_ships";
    case kProduction:
      return "production";
    case kWinner:
      return "winner";
    case kSender:
      return "sender";
    case kRecipient:
      return "recipient";
    case kText:
      return "text";
    case kReason:
      return "reason";
    case kEntries:
      return "entries";
  }
  return "";
}

// A letter has its meaning only together with the kind: 'U' speaks of the origin planet under 's'
// and of the centre under 'm'.
struct Reason {
  char kind;
  char letter;
  const char* meaning;
};

constexpr Reason kReasons[] = {
    {'j', 'D', "the empire name is taken already"},
    {'j', 'F', "no free planet is left for a new empire"},
    {'s', 'D', "the destination planet does not exist"},
    {'s', 'O', "the origin planet does not exist"},
    {'s', 'U', "the origin planet does not belong to the empire"},
    {'s', 'S', "the number of ships is not above 0, or more than the origin holds"},
    {'s', 'M', "the distance is greater than the game's maximum"},
    {'m', 'P', "the centre planet does not exist"},
    {'m', 'U', "the centre planet does not belong to the empire"},
    {'w', 'R', "the recipient empire does not exist"},
};

// The letter as text, shown escaped when it is no printable character.
std::string letter_text(char c) {
  // Quotes the one character for its escaping, then cuts off the quote at either end, so a plain D
  // ends as D again.
  std::string quoted = orders_text_quoted(std::string(1, c));
  return quoted.substr(1, quoted.size() - 2);
}

std::string reason_meaning(char kind, char letter) {
  for (const Reason& r : kReasons) {
    if (r.kind == kind && r.letter == letter) return r.meaning;
  }
  return "reason " + letter_text(letter);
}

// The name a getter copied out, or an empty name when the kind has none.
std::string got(const char* name) {
  return name != nullptr ? std::string(name) : std::string();
}

std::string field_text(const report& r, RF f) {
  char buf[NAME_SIZE];
  switch (f) {
    case kHomeworld:
      return got(report_get_homeworld(buf, &r));
    case kEmpireName:
      return got(report_get_empire_name(buf, &r));
    case kPlanetName:
      return got(report_get_planet_name(buf, &r));
    case kEnemyName:
      return got(report_get_enemy_name(buf, &r));
    case kCentre:
      return got(report_get_centre(buf, &r));
    case kOrigin:
      return got(report_get_origin(buf, &r));
    case kDestination:
      return got(report_get_destination(buf, &r));
    case kWinner:
      return got(report_get_winner(buf, &r));
    case kSender:
      return got(report_get_sender(buf, &r));
    case kRecipient:
      return got(report_get_recipient(buf, &r));
    case kText: {
      std::unique_ptr<char[]> text = report_get_text(&r);
      return text != nullptr ? std::string(text.get()) : std::string();
    }
    default:
      return "";
  }
}

int32_t field_number(const report& r, RF f) {
  switch (f) {
    case kPlayerId:
      return report_get_player_id(&r);
    case kFleetNumber:
      return report_get_fleet_number(&r);
    case kShips:
      return report_get_ships(&r);
    case kEnemyShips:
      return report_get_enemy_ships(&r);
    case kProduction:
      return report_get_production(&r);
    default:
      return 0;
  }
}

bool is_number(RF f) {
  // Must name the same fields as the cases of field_number: one missing here would go to
  // field_text and come out empty.
  return f == kPlayerId || f == kFleetNumber || f == kShips || f == kEnemyShips || f == kProduction;
}

std::string entry_name(const char* field) {
  char buf[NAME_SIZE];
  name_get(buf, field);
  return buf;
}

// A name as it reads in a sentence: bare, or quoted when it needs to be.
std::string shown(const std::string& name) {
  return orders_text_word(name);
}

std::string num(int32_t v) {
  return std::to_string(v);
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One line of a message as it reads under the record: its characters as
// they are, every byte that could move the cursor or is no UTF-8 escaped as
// in a quoted word (\t, \xHH, \\), double quotes as they are.
std::string message_line(std::string_view line) {
  const std::string quoted = orders_text_quoted(line);
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\' && quoted[i + 1] == '"') {
      out += '"';
      ++i;
    } else if (quoted[i] == '\\') {
      out += quoted[i];
      out += quoted[++i];
    } else {
      out += quoted[i];
    }
  }
  return out;
}

// A message's text, one line under the record for each of its lines (a
// line end at its very end ends its last line).
std::string message_lines(const std::string& text, const std::string& indent) {
  std::string out;
  std::size_t at = 0;
  // "a\n\nb\n" gives three lines, the middle one just the indent; the final line end opens no
  // fourth. Empty text gives nothing, and summary says so in words instead.
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out += indent + message_line(std::string_view(text).substr(at, end - at)) + "\n";
    at = end + 1;
  }
  return out;
}

std::string owner_phrase(const std::string& owner) {
  return owner.empty() ? "a planet of nobody" : "a planet of " + shown(owner);
}

// Columns padded to their widest cell; numbers (right) aligned on the right.
std::string table(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right,
                  const std::string& indent) {
  // right sets the number of columns; a row may be shorter but not longer, since width and right
  // are indexed by its cells. In a column of width 2 a right-aligned 7 gets one space before it.
  std::vector<std::size_t> width(right.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line = indent;
    for (std::size_t c = 0; c < row.size(); ++c) {
      std::string pad(width[c] - row[c].size(), ' ');
      if (c > 0) line += "  ";
      line += right[c] ? pad + row[c] : row[c] + pad;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

// The first line of a record after its label.
std::string summary(const report& r) {
  const char k = report_get_kind(&r);
  auto text = [&](RF f) { return field_text(r, f); };
  auto n = [&](RF f) { return num(field_number(r, f)); };
  std::string reason = reason_meaning(k, report_get_reason(&r));
  switch (k) {
    case 'A':
      return "fleet " + n(kFleetNumber) +
             " reached one of our planets; its ships joined the planet";
    // In an attack the outcome hangs on the enemy's count: no defenders left means the planet is
    // ours. Case 'D' is the mirror image and looks at our own ships, where 0 means the planet is
    // lost.
    case 'B':
      return "fleet " + n(kFleetNumber) + " attacked " + owner_phrase(text(kEnemyName)) + ": " +
             n(kShips) + " of our ships and " +
             show_ships(field_number(r, kEnemyShips), "defending ship", "defending ships") + " left" +
             (report_get_enemy_ships(&r) == 0 ? "; the planet is ours" : "");
    case 'D':
      return shown(text(kPlanetName)) + " was attacked by " + shown(text(kEnemyName)) + ": " +
             n(kShips) + " of our ships and " +
             show_ships(field_number(r, kEnemyShips), "attacking ship", "attacking ships") + " left" +
             (report_get_ships(&r) == 0 ? "; the planet is lost" : "");
    case 'I':
      return "fleet " + n(kFleetNumber) + " scouted " + owner_phrase(text(kEnemyName)) +
             ": production " + n(kProduction) + ", " + show_ships(field_number(r, kShips));
    case 'J':
      return "player " + n(kPlayerId) + "; home planet " + shown(text(kHomeworld));
    case 'j':
      return "player " + n(kPlayerId) + ": " + reason;
    case 'S':
      return "fleet " + n(kFleetNumber) + " left " + shown(text(kOrigin)) + " for " +
             shown(text(kDestination)) + " with " + show_ships(field_number(r, kShips));
    case 's':
      return show_ships(field_number(r, kShips)) + " from " + shown(text(kOrigin)) + " to " +
             shown(text(kDestination)) + ": " + reason;
    case 'V':
      return shown(text(kWinner)) + " has won: it holds the home planet of every empire";
    case 'W':
      // The colon leads on to the message lines that details puts below; an empty text gives none,
      // so it is said here.
      return "from " + shown(text(kSender)) + (text(kText).empty() ? ": an empty message" : ":");
    case 'w':
      return "to " + shown(text(kRecipient)) + ": " + reason;
    case 'm':
      return "around " + shown(text(kCentre)) + ": " + reason;
    case 'P':
      return r.entries.empty() ? "no planets" : plural(r.entries.size(), "planet", "planets");
    case 'F':
      return r.entries.empty() ? "no fleets in flight"
                               : plural(r.entries.size(), "fleet", "fleets") + " in flight";
    case 'M':
      return "around " + shown(text(kCentre)) + ": " +
             plural(r.entries.size(), "planet", "planets");
    default:
      return "";
  }
}

// The lines under a list record's summary.
std::string details(const report& r, const std::string& indent, const GalaxyBounds* galaxy) {
  const char k = report_get_kind(&r);
  // Maps and messages have their own layout; of the rest, just the planet and fleet lists have
  // lines below the summary.
  if (k == 'M') return report_map_grid(r, indent, galaxy);
  if (k == 'W') return message_lines(field_text(r, kText), indent);
  if ((k != 'P' && k != 'F') || r.entries.empty()) return "";
  std::vector<std::vector<std::string>> rows;
  if (k == 'P') {
    rows.push_back({"planet", "x", "y", "production", "ships"});
    for (const report_entry& e : r.entries) {
      rows.push_back(
          {shown(entry_name(e.name)), num(e.loc.x), num(e.loc.y), num(e.production), num(e.ships)});
    }
    return table(rows, {false, true, true, true, true}, indent);
  }
  rows.push_back({"fleet", "from", "to", "ships", "distance"});
  for (const report_entry& e : r.entries) {
    rows.push_back({num(e.fleet_number), shown(entry_name(e.origin)),
                    shown(entry_name(e.destination)), num(e.ships), num(e.distance)});
  }
  return table(rows, {true, false, false, true, true}, indent);
}

std::string label(char kind) {
  // Needs a kind from kKinds: for others report_kind_name gives null, from which no std::string
  // can be made. The underscore of "fleet_list" becomes a space.
  std::string s = report_kind_name(kind);
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

using json = nlohmann::ordered_json;

// The grid reaches this far on either side of its middle, so it is 2 * 7 + 1 = 15 cells wide and
// high.
constexpr int kRadius = 7;  // a map view shows the planets up to this distance
constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

ReportFile report_file_walk(const std::string& name,
                            const std::function<bool(const report&)>& visit) {
  ReportFile result;
  int rc = report_open_file(name.c_str());
  if (rc == RC_IO) {
    result.rc = rc;
    result.error = "cannot open " + name;
    return result;
  }
  if (rc == RC_MAGIC) {
    result.rc = rc;
    result.error = name + " is not a report file (its first 8 bytes are not the report magic)";
    return result;
  }
  report* r = report_new();
  if (r == nullptr) {
    report_close();
    result.rc = RC_NOMEM;
    result.error = "out of memory";
    return result;
  }
  bool first = true;
  while (true) {
    // Noted before the read, so a damage message gives the offset where the bad record begins and
    // not where reading stopped.
    long at = report_tell();
    rc = first ? report_first(r) : report_next(r);
    first = false;
    if (rc == RC_NONE) break;
    if (rc == RC_OK) {
      try {
        // A visitor that gives false ends the walk without an error. One that runs out of memory
        // throws bad_alloc, which is turned into RC_NOMEM and falls through to the error below, so
        // the reader is still closed.
        if (visit(*r)) continue;
        break;
      } catch (const std::bad_alloc&) {
        rc = RC_NOMEM;
      }
    }
    result.rc = rc;
    if (rc == RC_MAGIC) {
      char kind = report_get_kind(r);
      result.error = tool_damage_message(name, at, kind_of(kind) != nullptr, kind);
    } else {
      result.error = name + ": out of memory at byte offset " + std::to_string(at);
    }
    break;
  }
  report_free(r);
  report_close();
  return result;
}

ReportFile report_file_read(const std::string& name) {
  std::vector<report> records;
  ReportFile result = report_file_walk(name, [&](const report& r) {
    // A copy, as the walk reads the next record into the same report object. push_back running out
    // of memory is caught in the walk.
    records.push_back(r);
    return true;
  });
  // Moved in after an error too, so the caller gets the records before the damage together with rc
  // and error.
  result.records = std::move(records);
  return result;
}

bool report_selected(const report& r, const ReportSelection& selection) {
  // No choice at all selects everything. Once one list has a name or id, the other being empty
  // selects nothing of its sort: with just empires given, join results are left out.
  if (selection.empires.empty() && selection.players.empty()) return true;
  char k = report_get_kind(&r);
  if (k == 'J' || k == 'j') {
    int32_t id = report_get_player_id(&r);
    return std::find(selection.players.begin(), selection.players.end(), id) !=
           selection.players.end();
  }
  std::string empire = field_text(r, kEmpireName);
  char field[NAME_SIZE] = {};
  for (const std::string& e : selection.empires) {
    name_set(field, e.c_str());
    // The length test turns down a name too long for a field, whatever name_set made of it. Empire
    // names match without regard to case.
    if (e.size() <= NAME_CHARS && name_equal_nocase(field, empire.c_str())) return true;
  }
  return false;
}

const char* report_kind_name(char kind) {
  const Kind* k = kind_of(kind);
  return k != nullptr ? k->name : nullptr;
}

std::string report_addressee(const report& r) {
  char k = report_get_kind(&r);
  if (k == 'J' || k == 'j') return "Player " + num(report_get_player_id(&r));
  return "Empire " + shown(field_text(r, kEmpireName));
}

std::optional<GalaxyBounds> report_galaxy_of(const std::string& dir) {
  detail* d = nullptr;
  // Without bounds the map is still drawn, just with no cells marked as beyond the edge; the
  // maxima are exclusive, as report_map_grid reads them.
  if (detail_open(&d, dir.c_str()) != RC_OK) return std::nullopt;
  GalaxyBounds b{detail_get_xmin(d), detail_get_xmax(d), detail_get_ymin(d), detail_get_ymax(d)};
  detail_close(d);
  return b;
}

std::string report_text_heading(const report& r) {
  return report_addressee(r) + "\n";
}

std::string report_text_record(const report& r, const GalaxyBounds* galaxy) {
  constexpr std::size_t kLabelWidth = 15;
  // The summary begins after two spaces and a label of 15, in column 17 counted from 0, and the
  // indent brings the lines under it to the same column.
  const std::string indent(2 + kLabelWidth, ' ');
  std::string name = label(report_get_kind(&r));
  name.resize(std::max(name.size() + 1, kLabelWidth), ' ');
  return "  " + name + summary(r) + "\n" + details(r, indent, galaxy);
}

bool report_text_add(GroupSpool& spool, const report& r, const GalaxyBounds* galaxy) {
  bool made = false;
  std::string heading = report_text_heading(r);
  std::size_t g = spool.group(heading, made);
  // Group 0 opens the text; each later group begins with the blank line that parts it from the one
  // before. The record's own text follows below, whether the group is new or not.
  if (made && !spool.add(g, (g > 0 ? "\n" : "") + heading)) return false;
  return spool.add(g, report_text_record(r, galaxy));
}

std::string report_text(const std::vector<report>& records, const GalaxyBounds* galaxy) {
  // Held in memory only: the spool has no file that could fail.
  GroupSpool spool("", GroupSpool::kNoLimit);
  for (const report& r : records) {
    [[maybe_unused]] bool added = report_text_add(spool, r, galaxy);
    assert(added);
  }
  if (spool.size() == 0) return report_text_empty;
  std::string out;
  for (std::size_t g = 0; g < spool.size(); ++g) {
    [[maybe_unused]] bool read = spool.read_all(g, out);
    assert(read);
  }
  return out;
}

std::string report_json(const report& r) {
  const Kind* k = kind_of(report_get_kind(&r));
  json j;
  if (k == nullptr) return "{}";
  j["kind"] = k->name;
  j["letter"] = std::string(1, k->letter);
  for (std::size_t i = 0; i < k->count; ++i) {
    RF f = k->fields[i];
    if (is_number(f)) {
      j[field_name(f)] = field_number(r, f);
    } else if (f == kReason) {
      json_put_text(j, "reason", std::string(1, report_get_reason(&r)));
      // A reason gives two keys: the bare letter for programs and its meaning, looked up by kind
      // and letter, for people.
      j["reason_text"] = reason_meaning(k->letter, report_get_reason(&r));
    } else if (f != kEntries) {
      json_put_text(j, field_name(f), field_text(r, f));
    } else {
      json entries = json::array();
      for (const report_entry& e : r.entries) {
        json entry;
        // Fleets have no place, planets no route, so the entry's keys depend on the kind. A map
        // view lists name and position alone; production and ships belong to the planet list.
        if (k->letter == 'F') {
          entry["fleet_number"] = e.fleet_number;
          json_put_text(entry, "origin", entry_name(e.origin));
          json_put_text(entry, "destination", entry_name(e.destination));
          entry["ships"] = e.ships;
          entry["distance"] = e.distance;
        } else {
          json_put_text(entry, "name", entry_name(e.name));
          entry["x"] = e.loc.x;
          entry["y"] = e.loc.y;
          if (k->letter == 'P') {
            entry["production"] = e.production;
            entry["ships"] = e.ships;
          }
        }
        entries.push_back(std::move(entry));
      }
      j["entries"] = std::move(entries);
    }
  }
  return json_text(j);
}

std::string report_map_grid(const report& r, const std::string& indent,
                            const GalaxyBounds* galaxy) {
  const std::vector<report_entry>& entries = r.entries;
  if (entries.empty()) return "";
  const std::string centre = field_text(r, kCentre);
  // The centre planet: named exactly as in the record, else ignoring case.
  std::size_t middle = entries.size();
  // middle equal to entries.size() means not found. The whole list is searched for the exact name
  // first, so with "rome" before "Rome" and the centre "Rome" the second entry wins; the pass
  // without case runs only if that fails.
  for (int pass = 0; pass < 2 && middle == entries.size(); ++pass) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string n = entry_name(entries[i].name);
      if (pass == 0 ? n == centre : name_equal_nocase(n.c_str(), centre.c_str())) {
        middle = i;
        break;
      }
    }
  }
  int cx = 0, cy = 0;
  if (middle < entries.size()) {
    cx = entries[middle].loc.x;
    cy = entries[middle].loc.y;
  } else {
    // Without the centre in the list, the grid is drawn around the planets' middle.
    auto [minx, maxx] = std::minmax_element(entries.begin(), entries.end(),
                                            [](auto& a, auto& b) { return a.loc.x < b.loc.x; });
    auto [miny, maxy] = std::minmax_element(entries.begin(), entries.end(),
                                            [](auto& a, auto& b) { return a.loc.y < b.loc.y; });
    // The midpoint of the outermost planets, rounded toward zero: x from 3 to 8 gives 5. entries
    // is not empty here, so the iterators can be read.
    cx = (minx->loc.x + maxx->loc.x) / 2;
    cy = (miny->loc.y + maxy->loc.y) / 2;
  }
  // With the centre at x 20, left is 13 and the last column is 13 + 15 - 1 = 27, seven to either
  // side.
  const int left = cx - kRadius, top = cy - kRadius, side = 2 * kRadius + 1;

  std::vector<char> symbol(entries.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == middle) {
      symbol[i] = '@';
    } else {
      // sizeof counts the NUL at the end, 63 in all, so next stops at 62 after the last digit has
      // been given out; further planets share '+'. The centre takes '@' and uses up no letter.
      symbol[i] = next + 1 < sizeof kSymbols ? kSymbols[next++] : '+';
    }
  }
  std::vector<std::string> cells(side, std::string(side, '.'));
  // Places beyond the galaxy's edge, where no planet can be.
  bool beyond = false;
  if (galaxy != nullptr) {
    for (int row = 0; row < side; ++row) {
      for (int col = 0; col < side; ++col) {
        const int x = left + col, y = top + row;
        // The maxima lie just outside the galaxy: with xmax 50, column 49 is the last inside,
        // which is why the note below prints xmax - 1.
        if (x < galaxy->xmin || x >= galaxy->xmax || y < galaxy->ymin || y >= galaxy->ymax) {
          cells[row][col] = '#';
          beyond = true;
        }
      }
    }
  }
  std::vector<std::vector<int>> count(side, std::vector<int>(side, 0));
  auto cell = [&](const report_entry& e, int& row, int& col) {
    // row and col are set even when the result is false, and may then be negative or too large;
    // test the result before using them as indexes.
    col = e.loc.x - left;
    row = e.loc.y - top;
    return col >= 0 && col < side && row >= 0 && row < side;
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    int row = 0, col = 0;
    if (!cell(entries[i], row, col)) continue;
    // The first planet in a cell writes its symbol over what was there, a second turns it into
    // '&', and the table below tells which planets share it.
    cells[row][col] = ++count[row][col] == 1 ? symbol[i] : '&';
  }

  std::string out = indent + "x " + num(left) + " to " + num(left + side - 1) + " across, y " +
                    num(top) + " to " + num(top + side - 1) + " down" +
                    (middle < entries.size() ? "" : "; the centre is not in the list") + "\n";
  // The longest label is at one of the ends: from -3 to 11 both take 2 characters, and nothing
  // between takes more.
  std::size_t width = std::max(num(top).size(), num(top + side - 1).size());
  for (int row = 0; row < side; ++row) {
    std::string y = num(top + row);
    std::string line = indent + std::string(width - y.size(), ' ') + y + " |";
    for (char c : cells[row]) line += std::string(" ") + c;
    out += line + "\n";
  }
  if (beyond) {
    out += indent + "# beyond the galaxy's edge (x " + num(galaxy->xmin) + " to " +
           num(galaxy->xmax - 1) + ", y " + num(galaxy->ymin) + " to " + num(galaxy->ymax - 1) +
           ")\n";
  }
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    int row = 0, col = 0;
    bool inside = cell(entries[i], row, col);
    std::string note = i == middle ? "centre" : "";
    // The centre lies in the middle of its own grid, so this note cannot replace "centre".
    if (!inside) note = "outside the grid";
    // inside is tested first, as count has no cell for a planet outside. The text is added to a
    // note already there: "centre, shares a cell (&)".
    if (inside && count[row][col] > 1)
      note += std::string(note.empty() ? "" : ", ") + "shares a cell (&)";
    rows.push_back({std::string(1, symbol[i]), shown(entry_name(entries[i].name)),
                    "(" + num(entries[i].loc.x) + ", " + num(entries[i].loc.y) + ")", note});
  }
  return out + table(rows, {false, false, false, false}, indent);
}
