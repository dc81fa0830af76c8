/*
 * Splits a turn's records into one part per player, keeps the parts in the database and draws a
 * map from a part's JSON. reports_split works only in memory; reports_store writes its parts, and
 * turn_play calls that and then the stored hook inside one transaction. reports_get reads a part
 * back later, with the JSON records that report_map_svg walks. The hook is process-wide and set
 * under a mutex.
 */
#include "reports_store.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "games.h"
#include "report_text.h"
#include "server_util.h"

static std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Parts come back in the order of `players`, and turn_play relies on that: it reads parts[i]
// beside in_turn[i] when it settles each player's status. Records keep their order within a part,
// and a record that matches no player is dropped.
std::vector<StoredReport> reports_split(const std::vector<report>& records, const std::vector<Player>& players) {
  std::vector<StoredReport> parts(players.size());
  std::vector<std::vector<report>> mine(players.size());
  // Records go by the empire they are addressed to, letter case of A to Z
  // ignored as corvanth-report --empire does; join results by player id.
  std::map<std::string, size_t> by_empire;
  std::map<int64_t, size_t> by_id;
  for (size_t i = 0; i < players.size(); ++i) {
    parts[i].player_id = players[i].id;
    parts[i].user_id = players[i].user_id;
    parts[i].empire = players[i].empire;
    by_empire.emplace(lower_ascii(players[i].empire), i);
    by_id.emplace(players[i].id, i);
  }
  for (const report& r : records) {
    if (r.kind == 'J' || r.kind == 'j') {
      auto it = by_id.find(r.player_id);
      if (it == by_id.end()) continue;
      parts[it->second].join_result = r.kind;
      mine[it->second].push_back(r);
      continue;
    }
    // strnlen stops at the array's end, so a name that fills it without a closing NUL is still
    // read within bounds.
    auto it = by_empire.find(lower_ascii(std::string_view(r.empire_name, strnlen(r.empire_name, sizeof r.empire_name))));
    if (it != by_empire.end()) mine[it->second].push_back(r);
  }
  for (size_t i = 0; i < players.size(); ++i) {
    parts[i].text = report_text(mine[i]);
    parts[i].records = nlohmann::json::array();
    // With exceptions off, text that does not parse becomes a discarded JSON value instead of a
    // throw.
    for (const report& r : mine[i]) parts[i].records.push_back(nlohmann::json::parse(report_json(r), nullptr, false));
  }
  return parts;
}

namespace {
std::mutex hook_mutex;
ReportsStoredHook stored_hook;
}  // namespace

void reports_set_stored_hook(ReportsStoredHook hook) {
  std::lock_guard<std::mutex> lock(hook_mutex);
  stored_hook = std::move(hook);
}

const ReportsStoredHook& reports_stored_hook() {
  std::lock_guard<std::mutex> lock(hook_mutex);
  return stored_hook;
}

// Opens no transaction itself, so after a failure midway the rows already written are the caller's
// to roll back. The user id and join result are not stored; reports_get takes the user id from the
// players table.
DbStatus reports_store(Db& db, int64_t game_id, int64_t turn, const std::vector<StoredReport>& parts) {
  int64_t now = now_seconds();
  for (const StoredReport& p : parts) {
    Stmt put = db.prepare(
        "INSERT INTO reports (game_id, player_id, turn, empire, text, records, stored_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(game_id, player_id, turn) DO UPDATE SET "
        "empire = excluded.empire, text = excluded.text, records = excluded.records, stored_at = excluded.stored_at");
    put.bind(1, game_id).bind(2, p.player_id).bind(3, turn).bind(4, p.empire).bind(5, p.text);
    put.bind(6, json_dump(p.records)).bind(7, now);
    if (DbStatus s = put.run(); !s) return s;
  }
  return {};
}

DbStatus reports_turns(Db& db, int64_t game_id, int64_t player_id, std::vector<int64_t>& out) {
  out.clear();
  Stmt q = db.prepare("SELECT turn FROM reports WHERE game_id = ?1 AND player_id = ?2 ORDER BY turn");
  q.bind(1, game_id).bind(2, player_id);
  while (q.row()) out.push_back(q.integer(0));
  return q.status();
}

// `found` also stays false when the query fails before giving a row, so check the status first.
// join_result in `out` is left untouched.
DbStatus reports_get(Db& db, int64_t game_id, int64_t player_id, int64_t turn, StoredReport& out, bool& found) {
  found = false;
  Stmt q = db.prepare(
      "SELECT r.empire, r.text, r.records, p.user_id FROM reports r JOIN players p ON p.id = r.player_id "
      "WHERE r.game_id = ?1 AND r.player_id = ?2 AND r.turn = ?3");
  q.bind(1, game_id).bind(2, player_id).bind(3, turn);
  if (q.row()) {
    found = true;
    out.player_id = player_id;
    out.empire = q.text(0);
    out.text = q.text(1);
    // Text that does not parse gives a discarded value, which report_map_svg draws as an empty
    // map.
    out.records = nlohmann::json::parse(q.text(2), nullptr, false);
    out.user_id = q.integer(3);
  }
  return q.status();
}

static std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : json_safe(s)) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // XML 1.0 forbids most control characters even when escaped, so they become spaces.
        // Without the cast, bytes from 0x80 up would count as negative where char is signed and be
        // lost too.
        if (static_cast<unsigned char>(c) < 0x20) out += ' ';
        else out += c;
    }
  }
  return out;
}

std::string report_map_svg(const nlohmann::json& records, const std::string& title) {
  struct Planet {
    int x, y;
    bool own;
  };
  std::map<std::string, Planet> planets;
  if (records.is_array()) {
    for (const auto& r : records) {
      if (!r.is_object() || !r.contains("entries") || !r["entries"].is_array()) continue;
      std::string letter = r.value("letter", std::string());
      if (letter != "P" && letter != "M") continue;
      for (const auto& e : r["entries"]) {
        if (!e.contains("x") || !e.contains("y") || !e["x"].is_number_integer()) continue;
        std::string name = e.value("name", std::string());
        // The first sighting fixes the coordinates. Later ones can only turn `own` on, so a map
        // record after a planet list does not make the player's planet hollow.
        Planet& p = planets.try_emplace(name, Planet{e["x"].get<int>(), e["y"].get<int>(), false}).first->second;
        if (letter == "P") p.own = true;
      }
    }
  }
  int xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  // Starting the bounds from the first planet keeps the origin from stretching the box. With no
  // planets they stay 0 and the picture is 80 by 80.
  bool first = true;
  for (const auto& [name, p] : planets) {
    if (first) {
      xmin = xmax = p.x;
      ymin = ymax = p.y;
      first = false;
    }
    xmin = std::min(xmin, p.x);
    xmax = std::max(xmax, p.x);
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
  }
  const int cell = 24, margin = 40;
  // For x from 3 to 5 and y from 2 to 7 this gives 2 * 24 + 80 = 128 wide and 5 * 24 + 80 = 200
  // high; planet (5,2) then lands at cx 88, cy 160.
  int w = (xmax - xmin) * cell + 2 * margin, h = (ymax - ymin) * cell + 2 * margin;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) +
                    " " + std::to_string(h) + "\">\n<title>" + xml_escape(title) + "</title>\n" +
                    "<rect width=\"100%\" height=\"100%\" fill=\"#0b1020\"/>\n";
  for (const auto& [name, p] : planets) {
    int cx = (p.x - xmin) * cell + margin;
    int cy = (ymax - p.y) * cell + margin;  // north up
    svg += "<circle cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\" r=\"6\" " +
           (p.own ? "fill=\"#f5c542\"" : "fill=\"none\" stroke=\"#8fa3c8\" stroke-width=\"2\"") + "/>\n";
    svg += "<text x=\"" + std::to_string(cx + 9) + "\" y=\"" + std::to_string(cy + 4) +
           "\" font-family=\"sans-serif\" font-size=\"11\" fill=\"" + (p.own ? "#f5c542" : "#c8d3ea") + "\">" +
           xml_escape(name) + " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}
