// corvanth-admin: the operator's tool.  Its commands are in tools/admin/,
// one file each; this is only the dispatch.
#include <CLI/CLI.hpp>
#include <cstring>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "tool_cli.h"
#include "util/result.h"

namespace {

struct Entry {
  const char* name;
  const char* help;
  std::function<void(CLI::App&)> add;
  std::function<int(const AdminGlobals&)> run;
};

std::vector<Entry>& registry() {
  static std::vector<Entry> entries;
  return entries;
}

// The host's switches are single-dash words (-path, -game, -turn, -keep);
// the command-line library wants two dashes for a long name.
std::vector<std::string> double_dashed(int argc, char** argv) {
  static const char* const kWords[] = {"-path", "-game", "-turn", "-keep", "-o"};
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    for (const char* w : kWords) {
      if (std::strcmp(w, "-o") != 0 && a == w) a = std::string("-") + w;
    }
    out.push_back(a);
  }
  return out;
}

}  // namespace

AdminCommand::AdminCommand(const char* name, const char* help,
                           std::function<void(CLI::App&)> add,
                           std::function<int(const AdminGlobals&)> run) {
  registry().push_back({name, help, std::move(add), std::move(run)});
}

namespace {

int run(int argc, char** argv) {
  CLI::App app{"The operator's tool for Corvanth games.", kAdminTool};
  app.require_subcommand(1);
  app.fallthrough();  // -path and -game may stand before or after the command
  AdminGlobals g;
  auto* path = app.add_option("--path", g.path, "configuration directory (default: $CORVANTH)");
  auto* game = app.add_option("--game", g.game, "the game, by its name in the game list");
  std::vector<std::pair<CLI::App*, const Entry*>> subs;
  for (const Entry& e : registry()) {
    CLI::App* sub = app.add_subcommand(e.name, e.help);
    e.add(*sub);
    subs.emplace_back(sub, &e);
  }
  app.footer("Switches are written -path, -game, -turn, -keep as for corvanth. See corvanth-admin(1).");

  std::vector<std::string> args = double_dashed(argc, argv);
  std::vector<char*> ptrs;
  for (std::string& s : args) ptrs.push_back(s.data());
  if (int rc = tool_parse(app, static_cast<int>(ptrs.size()), ptrs.data(), kAdminTool); rc >= 0) {
    return rc;
  }
  g.path_given = path->count() > 0;
  g.game_given = game->count() > 0;
  for (auto& [sub, e] : subs) {
    if (sub->parsed()) return e->run(g);
  }
  return admin_fail("give a command (see --help)", RC_BAD);
}

}  // namespace

int main(int argc, char** argv) {
  return tool_main(kAdminTool, [&] { return run(argc, argv); });
}
