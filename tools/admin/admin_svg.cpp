// Drawing the galaxy.  The picture is laid out on a grid of one cell per
// coordinate unit, so a planet's place is exact; sizes follow the cell.
// Crowding is handled by placing labels greedily, most important first (home
// planets, then owned planets by production, fleets' ship counts, then the
// planets of nobody), each only where it overlaps neither a planet nor a label
// placed before; a spatial hash keeps that linear in the number of labels.
#include "admin_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "util/name.h"

namespace {

// The order matters: owners take these by position, so inserting or moving an entry recolours the
// empires after it. The count is derived from the array, and entries may be appended without
// touching other code.
constexpr const char* kPalette[] = {"#e6194b", "#3cb44b", "#4d7cff", "#f58231", "#b94fe0",
                                    "#42d4f4", "#f032e6", "#bfef45", "#fabed4", "#2bb5a0",
                                    "#dcbeff", "#c4873a", "#fffac8", "#ff6f61", "#aaffc3",
                                    "#d4c22a", "#ffd8b1", "#9ec5ff"};

// Turns a hue in degrees into "#rrggbb" by the usual HSL formula, where offsets 0, 8 and 4 give
// red, green and blue. Hue 15 gives 0.9, 0.45 and 0.3, an orange. With this saturation and
// lightness the channels stay within 0.3 to 0.9, so each takes two hex digits and the text just
// fits its eight bytes.
std::string hsl_colour(double h) {
  // Saturation 0.75 and lightness 0.6: bright on the dark background.
  const double s = 0.75, l = 0.6;
  auto f = [&](double n) {
    double k = std::fmod(n + h / 30.0, 12.0);
    double a = s * std::min(l, 1 - l);
    return l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
  };
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", static_cast<int>(std::lround(f(0) * 255)),
                static_cast<int>(std::lround(f(8) * 255)),
                static_cast<int>(std::lround(f(4) * 255)));
  return out;
}

// Writes a number with at most one decimal, to keep the picture small: 12.04 becomes "12.0" and
// then "12", while 12.5 stays as it is.
std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  std::string s = b;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// In pixels with y growing downward; x0 must not exceed x1, nor y0 exceed y1, for the overlap test
// and the bucket walk to work.
struct Rect {
  double x0, y0, x1, y1;
};

// Rectangles taken so far, hashed by the buckets they cover.
class Occupancy {
 public:
  // The bucket size must be above zero, since coordinates are divided by it. It affects the speed
  // of a lookup, not its answer.
  explicit Occupancy(double bucket) : bucket_(bucket) {}
  // The comparisons are strict, so rectangles that merely share an edge do not collide: one ending
  // at x 10 leaves room for one starting at 10. A rectangle that spans several buckets may be
  // compared more than once, which does no harm.
  bool free(const Rect& r) const {
    bool clear = true;
    each_bucket(r, [&](long long key) {
      auto it = cells_.find(key);
      if (it == cells_.end()) return;
      for (std::size_t i : it->second) {
        const Rect& o = rects_[i];
        if (r.x0 < o.x1 && o.x0 < r.x1 && r.y0 < o.y1 && o.y0 < r.y1) clear = false;
      }
    });
    return clear;
  }
  // Does not check for overlap; a caller that cares asks free() first. Buckets hold indexes rather
  // than pointers because rects_ moves its elements as it grows.
  void take(const Rect& r) {
    rects_.push_back(r);
    each_bucket(r, [&](long long key) { cells_[key].push_back(rects_.size() - 1); });
  }

 private:
  template <typename F>
  void each_bucket(const Rect& r, F f) const {
    // Rounding down, not toward zero, keeps negative coordinates in buckets of their own. With
    // buckets of 32, x from 30 to 70 covers columns 0, 1 and 2, the last one included.
    long long bx0 = static_cast<long long>(std::floor(r.x0 / bucket_));
    long long bx1 = static_cast<long long>(std::floor(r.x1 / bucket_));
    long long by0 = static_cast<long long>(std::floor(r.y0 / bucket_));
    long long by1 = static_cast<long long>(std::floor(r.y1 / bucket_));
    // Two buckets could share a key only if their columns lay about a million apart. Even then
    // free() compares the real rectangles, so the cost would be time and not a wrong answer.
    for (long long by = by0; by <= by1; ++by) {
      for (long long bx = bx0; bx <= bx1; ++bx) f(by * 1000003LL + bx);
    }
  }
  double bucket_;
  std::vector<Rect> rects_;
  std::unordered_map<long long, std::vector<std::size_t>> cells_;
};

}  // namespace

std::string xml_text(const std::string& s) {
  std::string out;
  // The byte must be unsigned: as a signed char, anything from 128 up would be negative and fall
  // into the control byte test.
  for (unsigned char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += '?';
        } else if (c >= 0x80) {
          // Byte 233 becomes "&#233;". The output is therefore plain ASCII and agrees with the
          // UTF-8 declaration of the picture whatever bytes a name holds; a multi-byte character
          // comes out as one character per byte.
          out += "&#" + std::to_string(c) + ";";
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string counted(long n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Looks the name up by exact match and takes the colour at the same index, so the two vectors must
// stay equally long. An owner that was never added gets the grey of nobody.
std::string MapColours::of(const std::string& owner) const {
  if (owner.empty()) return kUnownedColour;
  for (std::size_t i = 0; i < owners.size(); ++i) {
    if (owners[i] == owner) return colours[i];
  }
  return kUnownedColour;
}

// Empires are added before the owners found on planets, so a stray owner cannot shift the colour
// of an empire. The result depends on the sorted names, not on the order of the table.
MapColours map_colours(const GameTables& t) {
  std::vector<std::string> names;
  for (const EmpireRec& e : t.empires) {
    if (!e.deleted) names.push_back(e.name);
  }
  std::vector<std::string> strays;  // owners that are no empire (a damaged table)
  // This gathers the owner of each owned planet, real empires and repeats among them; add() later
  // ignores those that already have a colour.
  for (const PlanetRec& p : t.planets) {
    if (!p.owner.empty()) strays.push_back(p.owner);
  }
  auto by_key = [](const std::string& a, const std::string& b) {
    int c = name_compare(a.c_str(), b.c_str());
    // Names that compare equal but differ in their bytes are ordered by those bytes, which keeps
    // the order, and so the colours, the same from run to run.
    return c != 0 ? c < 0 : a < b;
  };
  std::sort(names.begin(), names.end(), by_key);
  std::sort(strays.begin(), strays.end(), by_key);
  names.insert(names.end(), strays.begin(), strays.end());
  MapColours c;
  for (const std::string& n : names) c.add(n);
  return c;
}

void MapColours::add(const std::string& owner) {
  if (owner.empty() || std::find(owners.begin(), owners.end(), owner) != owners.end()) return;
  std::size_t i = owners.size();
  owners.push_back(owner);
  // Past the fixed palette, hues a golden angle apart.
  constexpr std::size_t kFixed = sizeof kPalette / sizeof kPalette[0];
  // With 18 fixed colours, the 19th owner (i = 18) gets hue 15, the next 152.508, then 290.016,
  // then 427.524 wrapped to 67.524. The unsigned subtraction is reached only when i is at least
  // kFixed, so it cannot wrap.
  colours.push_back(i < kFixed ? kPalette[i]
                               : hsl_colour(std::fmod((i - kFixed) * 137.508 + 15, 360.0)));
}

// Builds the whole picture as one string. SVG paints in document order, so the sequence is the
// layering: grid, fleets, planets, names and counts, legend. Planets and fleets queue their labels
// while being drawn; these are placed only once each disc has been recorded as taken.
std::string galaxy_svg(const GameTables& t, const MapBounds& b, const std::string& title,
                       MapGeometry* geometry) {
  // The drawn area: the detail's bounds, widened to any planet outside them.
  int xmin = b.xmin, xmax = b.xmax - 1, ymin = b.ymin, ymax = b.ymax - 1;
  for (const PlanetRec& p : t.planets) {
    if (p.deleted) continue;
    xmin = std::min(xmin, p.x);
    xmax = std::max(xmax, p.x);
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
  }
  // Bounds that hold no cell would leave a maximum below its minimum. This keeps at least one cell
  // each way, so span is never zero when 1100 is divided by it.
  xmax = std::max(xmax, xmin);
  ymax = std::max(ymax, ymin);
  // The longer side sets the cell for both axes, so cells are square. Bounds of -20 to 19 give a
  // span of 40; 1100 / 40 is 27.5, which rounds to a cell of 28 pixels and a font of 12.88.
  const int span = std::max(xmax - xmin + 1, ymax - ymin + 1);
  // About 1100 pixels across, but never cells so small that a name cannot
  // stand beside its planet in the crowded parts.
  const double cell = std::clamp(std::round(1100.0 / span), 14.0, 44.0);
  const double font = std::clamp(cell * 0.46, 8.0, 14.0);
  const double margin = 30, title_h = 56, legend_w = 300;
  const double map_w = (xmax - xmin + 1) * cell, map_h = (ymax - ymin + 1) * cell;

  MapGeometry g;
  g.cell = cell;
  g.xmin = xmin;
  g.ymin = ymin;
  // Half a cell is added because coordinates map to the centre of their cell, while the frame
  // starts at the cell's edge.
  g.left = margin + cell / 2;
  g.top = title_h + margin + cell / 2;

  const MapColours colours = map_colours(t);
  const Standings st = standings_of(t);
  PlanetLookup lookup(t.planets);

  // The legend's lines decide the picture's height when they are many.
  const std::size_t shown_empires = std::min<std::size_t>(st.empires.size(), 60);
  const double line_h = 20;
  // The 10 covers the heading and the entries that are not empires, at most eight rows, with a
  // little to spare. Raise it if the legend gains more rows, or the last ones may fall below the
  // picture.
  const double legend_h =
      (10 + shown_empires + (st.empires.size() > shown_empires ? 1 : 0)) * line_h;
  g.width = margin * 2 + map_w + legend_w;
  g.height = std::max(title_h + margin * 2 + map_h, title_h + margin + legend_h + margin);
  if (geometry != nullptr) *geometry = g;

  std::string s;
  s.reserve(t.planets.size() * 200 + 4096);
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(g.width) + "\" height=\"" +
       num(g.height) + "\" viewBox=\"0 0 " + num(g.width) + " " + num(g.height) +
       "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"" + std::string(kBackgroundColour) + "\"/>\n";
  s += "<text x=\"" + num(margin) + "\" y=\"34\" font-size=\"22\" fill=\"#ffffff\">" +
       xml_text(title) + "</text>\n";
  s += "<text x=\"" + num(margin) + "\" y=\"52\" font-size=\"12\" fill=\"#b8bccb\">" +
       counted(st.planets, "planet") + ", " +
       counted(static_cast<long>(st.empires.size()), "empire") + ", " +
       counted(st.fleets, "fleet") + " in flight; x " + std::to_string(xmin) +
       " to " + std::to_string(xmax) + " across, y " + std::to_string(ymin) + " to " +
       std::to_string(ymax) + " down</text>\n";

  // The frame and a coordinate line every 5, 10 or 20 units.
  const double fx = margin, fy = title_h + margin;
  s += "<rect x=\"" + num(fx) + "\" y=\"" + num(fy) + "\" width=\"" + num(map_w) + "\" height=\"" +
       num(map_h) +
       "\" fill=\"#121936\" stroke=\"#39406a\"/>\n<g stroke=\"#1f2750\" stroke-width=\"1\">\n";
  // Collected apart from the lines, since the numbers go into a group of their own with another
  // fill and font size.
  std::string ticks;
  const int step = span <= 30 ? 5 : (span <= 150 ? 10 : 20);
  for (int x = xmin; x <= xmax; ++x) {
    // The remainder is zero for negative multiples too, so -20 and -10 get their lines just as 10
    // does.
    if (x % step != 0) continue;
    s += "<line x1=\"" + num(g.px(x)) + "\" y1=\"" + num(fy) + "\" x2=\"" + num(g.px(x)) +
         "\" y2=\"" + num(fy + map_h) + "\"/>\n";
    ticks += "<text x=\"" + num(g.px(x)) + "\" y=\"" + num(fy - 6) + "\">" + std::to_string(x) +
             "</text>\n";
  }
  for (int y = ymin; y <= ymax; ++y) {
    if (y % step != 0) continue;
    s += "<line x1=\"" + num(fx) + "\" y1=\"" + num(g.py(y)) + "\" x2=\"" + num(fx + map_w) +
         "\" y2=\"" + num(g.py(y)) + "\"/>\n";
    ticks += "<text x=\"" + num(fx - 4) + "\" y=\"" + num(g.py(y) + 4) + "\" text-anchor=\"end\">" +
             std::to_string(y) + "</text>\n";
  }
  s += "</g>\n<g font-size=\"10\" fill=\"#7d84a8\" text-anchor=\"middle\">\n" + ticks + "</g>\n";

  // Three sets, because the label passes further down relax in steps: the first asks this one, the
  // second the other two, the last only the words.
  Occupancy taken(std::max(32.0, cell * 2));  // discs and labels
  Occupancy words(std::max(32.0, cell * 2));  // labels alone
  Occupancy homes(std::max(32.0, cell * 2));  // home planets with their rings
  // The square root makes a disc's area, rather than its width, follow production. The radius runs
  // from 0.16 of a cell at production 0 to 0.42 at 15, under half a cell, so discs on neighbouring
  // coordinates do not touch.
  auto radius = [&](const PlanetRec& p) {
    double prod = std::clamp(p.production, 0, 15) / 15.0;
    return cell * (0.16 + 0.26 * std::sqrt(prod));
  };
  // Whose home each planet is.
  std::vector<const Standing*> home_of(t.planets.size(), nullptr);
  for (const Standing& e : st.empires) {
    long i = lookup.find(e.home);
    // The pointers lead into st.empires, which must not change while they are in use. If two
    // empires name the same home, the later one keeps it.
    if (i >= 0) home_of[static_cast<std::size_t>(i)] = &e;
  }

  // Fleets first, so that planets are drawn over their arrows.
  struct Label {
    // Lower ranks are placed first: 0 home planets, 1 other owned planets, 2 fleets, 3 planets of
    // nobody.
    int rank;
    // Production or ship count, negated so that an ascending sort puts the largest first.
    double key;
    double x, y, r;  // the thing labelled: centre and radius
    std::string text;
    bool bold;
  };
  std::vector<Label> labels;
  s += "<g stroke-linecap=\"round\" opacity=\"0.85\">\n";
  for (const FleetRec& f : t.fleets) {
    if (f.deleted) continue;
    long from = lookup.find(f.origin), to = lookup.find(f.destination);
    // Without both ends on the map there is no line to draw, so such a fleet is left out of the
    // drawing.
    if (from < 0 || to < 0) continue;
    const PlanetRec& a = t.planets[static_cast<std::size_t>(from)];
    const PlanetRec& z = t.planets[static_cast<std::size_t>(to)];
    // The length of a flight is the larger of the two axis differences. From (0, 0) to (6, -8) it
    // is 8; with a distance of 2 left, done is 0.75 and the arrow starts at (4.5, -6). The clamp
    // keeps the start between the two planets if the distance exceeds the total.
    int total = std::max(std::abs(z.x - a.x), std::abs(z.y - a.y));
    double done =
        total == 0 ? 1.0 : std::clamp(1.0 - static_cast<double>(f.distance) / total, 0.0, 1.0);
    double x0 = g.px(a.x) + (g.px(z.x) - g.px(a.x)) * done;
    double y0 = g.py(a.y) + (g.py(z.y) - g.py(a.y)) * done;
    double x1 = g.px(z.x), y1 = g.py(z.y);
    double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
    const std::string colour = colours.of(f.owner);
    double w = std::max(1.2, cell * 0.07);
    // A fleet already at its destination has no direction, and the division below would be by
    // zero. It gets neither arrow nor count.
    if (len < 1e-6) continue;
    double ux = dx / len, uy = dy / len;
    double stop = radius(z) + w;  // the head touches the planet's edge
    double hx = x1 - ux * stop, hy = y1 - uy * stop;
    double head = std::max(5.0, cell * 0.32);
    // The shaft is drawn only when there is room for it behind the head. It ends 0.8 of a head's
    // length from the tip, inside the triangle, so no gap shows between them.
    if (len - stop > head) {
      s += "<line x1=\"" + num(x0) + "\" y1=\"" + num(y0) + "\" x2=\"" + num(hx - ux * head * 0.8) +
           "\" y2=\"" + num(hy - uy * head * 0.8) + "\" stroke=\"" + colour + "\" stroke-width=\"" +
           num(w) + "\"/>\n";
    }
    // The middle of the head's base. The two other corners lie 0.45 of its length to either side,
    // along (-uy, ux), which is the direction of flight turned by a right angle.
    double bx = hx - ux * head, by = hy - uy * head;
    s += "<polygon points=\"" + num(hx) + "," + num(hy) + " " + num(bx - uy * head * 0.45) + "," +
         num(by + ux * head * 0.45) + " " + num(bx + uy * head * 0.45) + "," +
         num(by - ux * head * 0.45) + "\" fill=\"" + colour + "\"/>\n";
    labels.push_back({2, -static_cast<double>(f.ships), (x0 + hx) / 2, (y0 + hy) / 2, 0,
                      std::to_string(f.ships), false});
  }
  s += "</g>\n<g>\n";

  for (std::size_t i = 0; i < t.planets.size(); ++i) {
    const PlanetRec& p = t.planets[i];
    if (p.deleted) continue;
    double x = g.px(p.x), y = g.py(p.y), r = radius(p);
    // The title shows as a tooltip in a browser.
    s += "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(r) + "\" fill=\"" +
         colours.of(p.owner) + "\"><title>" + xml_text(p.name) + " (" + std::to_string(p.x) + ", " +
         std::to_string(p.y) + "): " + xml_text(p.owner.empty() ? "nobody" : p.owner) +
         ", production " + std::to_string(p.production) + ", " + std::to_string(p.ships) +
         " ships</title></circle>\n";
    if (home_of[i] != nullptr) {
      s += "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(cell * 0.58) +
           "\" fill=\"none\" stroke=\"" + colours.of(home_of[i]->name) + "\" stroke-width=\"" +
           num(std::max(1.5, cell * 0.09)) + "\"/>\n";
    }
    // A home planet claims the square around its ring, not just its disc, so that labels keep
    // clear of the ring as well.
    double rr = home_of[i] != nullptr ? cell * 0.62 : r;
    taken.take({x - rr, y - rr, x + rr, y + rr});
    if (home_of[i] != nullptr) homes.take({x - rr, y - rr, x + rr, y + rr});
    int rank = home_of[i] != nullptr ? 0 : (p.owner.empty() ? 3 : 1);
    labels.push_back({rank, -static_cast<double>(p.production), x, y, rr, p.name, rank == 0});
  }
  s += "</g>\n";

  // Being stable, the sort leaves equals in the order they were queued, so the same tables give
  // the same picture.
  std::stable_sort(labels.begin(), labels.end(), [](const Label& p, const Label& q) {
    return p.rank != q.rank ? p.rank < q.rank : p.key < q.key;
  });
  std::string names, counts;
  for (const Label& l : labels) {
    double fs = l.rank == 2 ? font * 0.9 : (l.bold ? font * 1.1 : font);
    // The text is not measured; each byte is taken to be 0.6 of the font size wide. Five letters
    // at size 12 make a box of 38 by 13.2 pixels.
    double w = fs * 0.6 * static_cast<double>(l.text.size()) + 2, h = fs * 1.1;
    // Right of the thing, left of it, above, below.
    const double gap = 2;
    const Rect tries[4] = {{l.x + l.r + gap, l.y - h / 2, l.x + l.r + gap + w, l.y + h / 2},
                           {l.x - l.r - gap - w, l.y - h / 2, l.x - l.r - gap, l.y + h / 2},
                           {l.x - w / 2, l.y - l.r - gap - h, l.x + w / 2, l.y - l.r - gap},
                           {l.x - w / 2, l.y + l.r + gap, l.x + w / 2, l.y + l.r + gap + h}};
    // A home planet's name is always shown: where planets crowd it may
    // cover their discs (a halo keeps it readable), never another name.
    const Rect* chosen = nullptr;
    // Passes: clear of everything; of names and home planets; of names.
    for (int pass = 0; pass < (l.bold ? 3 : 1) && chosen == nullptr; ++pass) {
      for (const Rect& r : tries) {
        // The frame limits each pass, so no label runs into the margin or the legend.
        if (r.x0 < fx || r.x1 > fx + map_w || r.y0 < fy || r.y1 > fy + map_h) continue;
        if (pass == 0 && !taken.free(r)) continue;
        if (pass == 1 && (!words.free(r) || !homes.free(r))) continue;
        if (pass == 2 && !words.free(r)) continue;
        chosen = &r;
        break;
      }
    }
    // No free place: the label is dropped rather than drawn over others. A planet's name can still
    // be read from its tooltip.
    if (chosen == nullptr) continue;
    const Rect& r = *chosen;
    // Recorded in both sets at once, so that labels placed later avoid this one in whichever pass
    // they are.
    taken.take(r);
    words.take(r);
    std::string& out = l.rank == 2 ? counts : names;
    // SVG places text by its baseline, so y is set a quarter of the height above the bottom of the
    // box, leaving room for descenders.
    out += "<text x=\"" + num(r.x0 + 1) + "\" y=\"" + num(r.y1 - h * 0.25) + "\" font-size=\"" +
           num(fs) + "\"" +
           (l.bold ? " font-weight=\"bold\" stroke=\"" + std::string(kBackgroundColour) +
                         "\" stroke-width=\"3\" paint-order=\"stroke\""
                   : "") +
           ">" + xml_text(l.text) + "</text>\n";
  }
  s += "<g fill=\"#e9ecf5\">\n" + names + "</g>\n";
  s += "<g fill=\"#ffe08a\" font-style=\"italic\">\n" + counts + "</g>\n";

  // The legend, right of the map.
  double lx = fx + map_w + 24, ly = fy + 4;
  std::string leg = "<g font-size=\"13\" fill=\"#e9ecf5\">\n";
  // Adds one legend row and moves ly down to the next. The text goes in as it is, because one row
  // passes markup of its own; callers must run names through xml_text first.
  auto line = [&](const std::string& swatch, const std::string& text) {
    leg +=
        swatch + "<text x=\"" + num(lx + 26) + "\" y=\"" + num(ly + 5) + "\">" + text + "</text>\n";
    ly += line_h;
  };
  // Reads ly as it stands, so it has to be called anew for each row, as part of the call to line()
  // and before that moves ly on.
  auto disc = [&](const std::string& colour, double r) {
    return "<circle cx=\"" + num(lx + 8) + "\" cy=\"" + num(ly) + "\" r=\"" + num(r) +
           "\" fill=\"" + colour + "\"/>";
  };
  leg +=
      "<text x=\"" + num(lx) + "\" y=\"" + num(ly + 5) + "\" font-weight=\"bold\">Empires</text>\n";
  ly += line_h;
  for (std::size_t i = 0; i < shown_empires; ++i) {
    const Standing& e = st.empires[i];
    // The ship total joins those on planets and those in flight, which the status command lists
    // separately.
    line(disc(colours.of(e.name), 6), xml_text(e.name) + " (" + std::to_string(e.planets) +
                                          (e.planets == 1 ? " planet, " : " planets, ") +
                                          std::to_string(e.ships + e.ships_in_flight) + " ships)");
  }
  if (st.empires.size() > shown_empires) {
    line("", "and " + std::to_string(st.empires.size() - shown_empires) + " more");
  }
  if (st.empires.empty()) line("", "none yet");
  line(disc(kUnownedColour, 6),
       "nobody (" + std::to_string(st.unowned) + (st.unowned == 1 ? " planet)" : " planets)"));
  line("<circle cx=\"" + num(lx + 8) + "\" cy=\"" + num(ly) +
           "\" r=\"7\" fill=\"none\" stroke=\"#e9ecf5\" stroke-width=\"2\"/>",
       "home planet, ringed in its empire's colour");
  line("<circle cx=\"" + num(lx + 2) + "\" cy=\"" + num(ly) + "\" r=\"2\" fill=\"#e9ecf5\"/>" +
           "<circle cx=\"" + num(lx + 13) + "\" cy=\"" + num(ly) + "\" r=\"6\" fill=\"#e9ecf5\"/>",
       "size: production, 0 to 15");
  line("<line x1=\"" + num(lx) + "\" y1=\"" + num(ly) + "\" x2=\"" + num(lx + 12) + "\" y2=\"" +
           num(ly) + "\" stroke=\"#e9ecf5\" stroke-width=\"2\"/><polygon points=\"" + num(lx + 18) +
           "," + num(ly) + " " + num(lx + 11) + "," + num(ly - 4) + " " + num(lx + 11) + "," +
           num(ly + 4) + "\" fill=\"#e9ecf5\"/>",
       "fleet toward its destination,");
  line("", "<tspan fill=\"#ffe08a\" font-style=\"italic\">12</tspan> its ships");
  if (!st.victor.empty()) line("", "victory: " + xml_text(st.victor));
  leg += "</g>\n";
  s += leg;
  s += "</svg>\n";
  return s;
}
