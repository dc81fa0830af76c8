// html: a static page of the game for a bulletin board's web site: the
// standings, the map, and a chart of every empire's planets and ships over
// the turns on record.  Plain HTML and SVG; nothing is fetched from anywhere.
#include <algorithm>
#include <filesystem>
#include <map>

#include "admin.h"
#include "admin_output.h"
#include "admin_turns.h"
#include "admin_view.h"
#include "tool_output.h"
#include "util/result.h"

namespace {

// Builds map.svg and index.html in the directory given with -o, which the option parser stores
// here before run_html reads it. run_html reads the present tables and has the directory and both
// file names checked before it creates or writes anything. history_points turns the recorded turns
// and the present tables into points in turn order, and page makes the document from them, calling
// chart twice with a different value function.
std::string g_dir;

// One point of the chart: the standings after `turn` turns.
struct Point {
  int turn = 0;
  Standings standings;
};

std::vector<Point> history_points(const GameView& v) {
  // Keyed by turn, so the points come out ascending and each turn appears once. The creation
  // record and the record of turn 1 both land on 0, and the one visited later wins.
  std::map<int, Standings> by_turn;
  for (const TurnRecord& r : records_of(v.game.dir)) {
    // A record holds the tables before its turn, that is after the one before.
    int after = r.kind == RecordKind::kCreate ? 0 : static_cast<int>(r.turn) - 1;
    // A record that does not match its manifest is left out of the charts.
    if (!record_verify(r).ok()) continue;
    GameTables t;
    std::string error;
    if (tables_read(r.dir, t, error) != RC_OK) continue;
    by_turn[after] = standings_of(t);
  }
  // Added after the records, so the present tables replace a record's at the same turn. A negative
  // count adds no point.
  if (v.turns_played >= 0) by_turn[v.turns_played] = standings_of(v.tables);
  std::vector<Point> out;
  for (auto& [turn, s] : by_turn) out.push_back({turn, s});
  return out;
}

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// A line chart of one value per empire over the points.
std::string chart(const std::vector<Point>& points, const MapColours& colours,
                  const std::vector<std::string>& names, const std::string& what,
                  long long (*value)(const Standing&)) {
  // A key of the empires' colours under the title, in rows of what fits.
  const double w = 640, left = 56, right = 16, bottom = 36;
  std::string key;
  double kx = left, ky = 36;
  for (const std::string& n : names) {
    // An estimate: 7 pixels a character, plus 24 for the swatch and the gaps. An 8-character name
    // takes 80 pixels, so seven of them fit between 56 and 624 and the eighth starts a new row.
    double width = 24 + 7.0 * static_cast<double>(n.size());
    // The second test keeps a name wider than a whole row from leaving an empty row above it.
    if (kx + width > w - right && kx > left) {
      kx = left;
      ky += 16;
    }
    key += "<rect x=\"" + num(kx) + "\" y=\"" + num(ky - 9) +
           "\" width=\"10\" height=\"10\" fill=\"" + colours.of(n) + "\"/><text x=\"" +
           num(kx + 14) + "\" y=\"" + num(ky) + "\" fill=\"#e9ecf5\">" + xml_text(n) + "</text>\n";
    kx += width;
  }
  // The plot is 200 pixels high however many rows the key needs. One row gives top = 54 and h =
  // 290.
  const double top = ky + 18, h = top + 200 + bottom;
  // Starts at 1 so that y does not divide by zero when every value is 0.
  long long most = 1;
  // Needs at least one point; page calls chart only when there is one.
  int first = points.front().turn, last = points.back().turn;
  for (const Point& p : points) {
    for (const Standing& s : p.standings.empires) most = std::max(most, value(s));
  }
  // Spreads first..last over 56..624, so turn 5 of 0..10 lands at 340. A single turn has no span
  // to divide by and goes in the middle, also 340.
  auto x = [&](int turn) {
    return last == first ? left + (w - left - right) / 2
                         : left + (w - left - right) * (turn - first) / (last - first);
  };
  // SVG counts y downwards, hence the 1.0 minus: the largest value lies at top and 0 on the axis.
  // With top = 54 and most = 50, a value of 25 gives 154.
  auto y = [&](long long v) { return top + (h - top - bottom) * (1.0 - double(v) / double(most)); };
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(w) + "\" height=\"" +
                  num(h) + "\" viewBox=\"0 0 " + num(w) + " " + num(h) +
                  "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"11\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"#0d1226\"/>\n";
  s += "<text x=\"" + num(left) + "\" y=\"18\" fill=\"#ffffff\" font-size=\"13\">" + what +
       " per empire, by turn</text>\n";
  s += key;
  s += "<g stroke=\"#39406a\"><line x1=\"" + num(left) + "\" y1=\"" + num(h - bottom) + "\" x2=\"" +
       num(w - right) + "\" y2=\"" + num(h - bottom) + "\"/><line x1=\"" + num(left) + "\" y1=\"" +
       num(top) + "\" x2=\"" + num(left) + "\" y2=\"" + num(h - bottom) + "\"/></g>\n";
  s += "<g fill=\"#b8bccb\"><text x=\"" + num(left - 6) + "\" y=\"" + num(top + 4) +
       "\" text-anchor=\"end\">" + std::to_string(most) + "</text><text x=\"" + num(left - 6) +
       "\" y=\"" + num(h - bottom + 4) + "\" text-anchor=\"end\">0</text>";
  // The numbers of the turns on record under the axis, at least 40 pixels
  // apart; the latest always.
  std::vector<int> labelled;
  for (const Point& p : points) {
    // A point too close to the last label is passed over, but the latest one removes labels until
    // it fits. With turns 0 to 21 a step is about 27 pixels: 0, 2 and so on to 20 are labelled,
    // then 21 takes the place of 20.
    while (!labelled.empty() && x(p.turn) - x(labelled.back()) < 40) {
      if (&p != &points.back()) break;
      labelled.pop_back();  // room for the latest
    }
    if (labelled.empty() || x(p.turn) - x(labelled.back()) >= 40) labelled.push_back(p.turn);
  }
  for (int t : labelled) {
    s += "<text x=\"" + num(x(t)) + "\" y=\"" + num(h - bottom + 16) +
         "\" text-anchor=\"middle\">" + std::to_string(t) + "</text>";
  }
  s += "<text x=\"" + num((left + w - right) / 2) + "\" y=\"" + num(h - 6) +
       "\" text-anchor=\"middle\">turns played</text></g>\n";
  for (const std::string& n : names) {
    std::string pts;
    // An empire missing from a point adds nothing there, so its line runs straight between the
    // neighbouring points that have it.
    for (const Point& p : points) {
      for (const Standing& st : p.standings.empires) {
        if (st.name == n) pts += num(x(p.turn)) + "," + num(y(value(st))) + " ";
      }
    }
    if (pts.empty()) continue;
    s += "<polyline fill=\"none\" stroke=\"" + colours.of(n) + "\" stroke-width=\"2\" points=\"" +
         pts + "\"><title>" + xml_text(n) + "</title></polyline>\n";
    // Each pair ends in a space, so a first space in last position means one pair only, as for an
    // empire seen at just one of several turns.
    if (points.size() == 1 || pts.find(' ') == pts.size() - 1) {
      // A single point shows as a dot.
      std::size_t comma = pts.find(',');
      // Cuts the pair apart without its trailing space: in "340.0,154.0 " the comma is at 5 and
      // the size is 12, so five characters are taken for cy.
      s += "<circle cx=\"" + pts.substr(0, comma) + "\" cy=\"" +
           pts.substr(comma + 1, pts.size() - comma - 2) + "\" r=\"3\" fill=\"" + colours.of(n) +
           "\"/>\n";
    }
  }
  s += "</svg>\n";
  return s;
}

std::string page(const GameView& v, const std::vector<Point>& points) {
  const Standings st = standings_of(v.tables);
  MapColours colours = map_colours(v.tables);
  std::vector<std::string> names;
  // Names come from the whole history, in order of first appearance, so that an empire that is
  // gone now still has its line and colour in the charts. The table lists only those in the
  // present standings.
  for (const Point& p : points) {
    for (const Standing& e : p.standings.empires) {
      colours.add(e.name);
      if (std::find(names.begin(), names.end(), e.name) == names.end()) names.push_back(e.name);
    }
  }
  // The rows point into st.empires, which must not change while they are in use.
  std::vector<const Standing*> rows;
  for (const Standing& e : st.empires) rows.push_back(&e);
  // Most planets first, then most ships on planets; full ties keep the order of the standings.
  std::stable_sort(rows.begin(), rows.end(), [](const Standing* a, const Standing* b) {
    return a->planets != b->planets ? a->planets > b->planets : a->ships > b->ships;
  });
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
       xml_text(v.title) + "</title>\n";
  h +=
      "<style>\nbody{background:#0d1226;color:#e9ecf5;font-family:'DejaVu Sans',Verdana,sans-serif;"
      "margin:2em}\ntable{border-collapse:collapse}\nth,td{padding:.25em .8em;border-bottom:1px "
      "solid #39406a}\nth{text-align:left}\ntd.n{text-align:right}\n.swatch{display:inline-block;"
      "width:.8em;height:.8em;border-radius:50%;margin-right:.4em}\nimg{max-width:100%;height:auto;"
      "border:1px solid #39406a}\na{color:#9ec5ff}\n</style>\n</head>\n<body>\n";
  h += "<h1>" + xml_text(v.title) + "</h1>\n";
  h += "<h2>Standings</h2>\n<table>\n<tr><th>empire</th><th>home planet</th><th>held by</th>"
       "<th>planets</th><th>ships on planets</th><th>production</th><th>fleets</th>"
       "<th>ships in flight</th></tr>\n";
  for (const Standing* e : rows) {
    // A home planet missing from the tables is told apart from one that exists without an owner.
    std::string held =
        !e->home_exists ? "(no such planet)" : (e->home_owner.empty() ? "nobody" : e->home_owner);
    h += "<tr><td><span class=\"swatch\" style=\"background:" + colours.of(e->name) + "\"></span>" +
         xml_text(e->name) + "</td><td>" + xml_text(e->home) + "</td><td>" + xml_text(held) +
         "</td><td class=\"n\">" + std::to_string(e->planets) + "</td><td class=\"n\">" +
         std::to_string(e->ships) + "</td><td class=\"n\">" + std::to_string(e->production) +
         "</td><td class=\"n\">" + std::to_string(e->fleets) + "</td><td class=\"n\">" +
         std::to_string(e->ships_in_flight) + "</td></tr>\n";
  }
  if (rows.empty()) h += "<tr><td colspan=\"8\">No empire has joined yet.</td></tr>\n";
  h += "</table>\n<p>" + counted(st.planets, "planet") + ", " + std::to_string(st.unowned) +
       " of them nobody's; " + counted(st.fleets, "fleet") + " in flight. ";
  h += st.victor.empty() ? "Nobody holds every home planet."
                         : "Victory: " + xml_text(st.victor) + " holds every home planet.";
  h += "</p>\n<h2>The galaxy</h2>\n<p><a href=\"map.svg\"><img src=\"map.svg\" alt=\"map of " +
       xml_text(v.name) + "\"></a></p>\n";
  h += "<h2>Over the turns</h2>\n";
  if (points.empty()) {
    h += "<p>The game has no record of its turns yet.</p>\n";
  } else {
    // The cast gives the lambda the return type long long, without which it would not convert to
    // chart's function pointer.
    h += chart(points, colours, names, "Planets",
               [](const Standing& s) { return (long long)s.planets; });
    h += chart(points, colours, names, "Ships (on planets and in flight)",
               [](const Standing& s) { return s.ships + s.ships_in_flight; });
  }
  h += "</body>\n</html>\n";
  return h;
}

int run_html(const AdminGlobals& g) {
  GameView v;
  // The map command passes the same -1 when no --turn is given.
  if (int rc = view_read(g, -1, v); rc != RC_OK) return rc;
  std::string dir = g_dir;
  // The file names are appended directly, so the directory must end in a slash.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string error;
  if (int rc = tool_output_dir_allowed(dir, v.game.dir, error); rc != RC_OK) {
    return admin_fail(error, rc);
  }
  // Both names are checked before either file is written, so a refusal of the second does not
  // leave the first behind.
  for (const char* page_file : {"index.html", "map.svg"}) {
    if (int rc = tool_output_file_allowed(dir + page_file, v.game.dir, error); rc != RC_OK) {
      return admin_fail(error, rc);
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The directory itself is tested rather than the result of create_directories, which is false
  // also when the directory already exists.
  if (!std::filesystem::is_directory(dir, ec)) return admin_fail("cannot make " + dir, RC_IO);
  // The map goes first because the page shows it: if the map fails the page is not written, while
  // a failed page leaves the new map in place.
  if (output_write(dir + "map.svg", galaxy_svg(v.tables, v.bounds, v.title), error) != RC_OK ||
      output_write(dir + "index.html", page(v, history_points(v)), error) != RC_OK) {
    return admin_fail(error, RC_IO);
  }
  return RC_OK;
}

AdminCommand html_command(
    "html", "writes a static page of the game (index.html and map.svg) into DIR",
    [](CLI::App& app) { app.add_option("-o", g_dir, "the page's directory")->required(); },
    [](const AdminGlobals& g) -> int { return run_html(g); });

}  // namespace
