// map: the galaxy as a picture, SVG, or PNG when the file's name ends in .png.
#include <iostream>

#include "admin.h"
#include "admin_output.h"
#include "admin_view.h"
#include "tool_output.h"
#include "util/result.h"

namespace {

// Draws the galaxy into one picture file. The option parser fills these two variables, then
// run_map reads the tables, has the output name checked against the game directory and builds the
// SVG, which is written as it is or rendered to PNG. The turn stays -1 unless --turn is given, and
// that option takes no negative number.
int g_turn = -1;
std::string g_out;

int run_map(const AdminGlobals& g) {
  GameView v;
  if (int rc = view_read(g, g_turn, v); rc != RC_OK) return rc;
  std::string error;
  if (int rc = tool_output_file_allowed(g_out, v.game.dir, error); rc != RC_OK) {
    return admin_fail(error, rc);
  }
  const std::string svg = galaxy_svg(v.tables, v.bounds, v.title);
  // The suffix test ignores case, so MAP.PNG is rendered too.
  int rc = output_has_suffix(g_out, ".png") ? output_png(g_out, svg, error)
                                            : output_write(g_out, svg, error);
  if (rc != RC_OK) return admin_fail(error, rc);
  return RC_OK;
}

AdminCommand map_command(
    "map", "draws the galaxy into FILE: SVG, or PNG when FILE ends in .png",
    [](CLI::App& app) {
      app.add_option("--turn", g_turn, "the game as it was before turn N, from its record")
          ->check(CLI::NonNegativeNumber);
      app.add_option("-o", g_out, "the picture's file")->required();
    },
    [](const AdminGlobals& g) -> int { return run_map(g); });

}  // namespace
