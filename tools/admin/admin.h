// corvanth-admin, the operator's tool: the pieces its commands share.
//
// Every command finds its game the way corvanth does: the configuration
// directory from -path or the CORVANTH variable, the game list in it, and the
// game named with -game.  A command lives in a file of its own beside this
// one and announces itself with one AdminCommand object at namespace scope;
// the program's main gathers them all.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

inline constexpr char kAdminTool[] = "corvanth-admin";

// Where the game is, once found.
struct AdminGame {
  std::string config;  // configuration directory prefix ("" or ending in '/')
  std::string name;    // the game's name as given with -game
  std::string dir;     // the game's directory prefix from the game list
};

// What every command is handed: the switches common to all of them.
struct AdminGlobals {
  std::string path;  // -path, or empty for CORVANTH / the current directory
  bool path_given = false;
  std::string game;  // -game
  bool game_given = false;
};

// The configuration prefix the host would use: -path if given, else
// CORVANTH, else "" (the current directory).
std::string admin_config_path(const AdminGlobals& g);

// Finds the game named with -game through the configuration and the game
// list.  0 with `out` filled, or a status after one error line on stderr.
[[nodiscard]] int admin_find_game(const AdminGlobals& g, AdminGame& out);

// Prints "corvanth-admin: message" on standard error and gives back `status`.
int admin_fail(const std::string& message, int status);

// One command of the tool.  `add` declares the command's own options on its
// subcommand; `run` is called when the command was chosen and gives the exit
// status.
struct AdminCommand {
  AdminCommand(const char* name, const char* help,
               std::function<void(CLI::App&)> add,
               std::function<int(const AdminGlobals&)> run);
};
