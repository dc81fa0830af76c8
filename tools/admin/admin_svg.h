// The galaxy drawn as an SVG picture: every planet at its coordinates in its
// owner's colour and sized by its production, home planets ringed, fleets in
// flight as arrows toward their destinations, a legend and a title.
#pragma once

#include <string>
#include <vector>

#include "admin_tables.h"

struct MapBounds {
  int xmin = -20, xmax = 20, ymin = -20, ymax = 20;  // as in the detail file (max excluded)
};

// Colours by owner name: the empires in key order take the palette in turn;
// "" (nobody) is grey.
struct MapColours {
  std::vector<std::string> owners;  // in the order the colours were given
  std::vector<std::string> colours;
  std::string of(const std::string& owner) const;
  // Gives `owner` the next colour if it has none yet.
  void add(const std::string& owner);
};
MapColours map_colours(const GameTables& t);
inline constexpr char kUnownedColour[] = "#8a8f99";
inline constexpr char kBackgroundColour[] = "#0d1226";

// Where the picture puts things, for callers that look at the picture.
struct MapGeometry {
  double cell = 0;           // pixels per coordinate unit
  double left = 0, top = 0;  // pixel position of the centre of (xmin, ymin)
  int xmin = 0, ymin = 0;
  double width = 0, height = 0;
  double px(int x) const { return left + (x - xmin) * cell; }
  double py(int y) const { return top + (y - ymin) * cell; }
};

// The picture of the tables; `title` heads it.  `geometry`, if given, gets
// where the planets were drawn.
std::string galaxy_svg(const GameTables& t, const MapBounds& bounds, const std::string& title,
                       MapGeometry* geometry = nullptr);

// Text made safe inside XML: the markup characters as entities, bytes from
// 128 up as the characters of the same number, control bytes as '?'.
std::string xml_text(const std::string& s);

// "1 fleet", "3 fleets": a count with its noun in the number it takes.
std::string counted(long n, const char* noun);
