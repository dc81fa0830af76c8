// corvanth-orders: turns readable orders into a game's orders.data, or lists
// an orders.data in the same readable form.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>

#include "orders_file.h"
#include "orders_text.h"
#include "tool_cli.h"
#include "tool_files.h"
#include "util/result.h"

namespace {

// Turns order text into orders.data, or prints that file back as text. run parses the switches,
// checks the directory and then takes one of two paths: --list hands the directory to
// orders_file_list, otherwise the whole input is read and parsed before orders_file_write is
// called. One bad line stops the write, so a partly wrong input adds nothing to orders.data.
constexpr char kTool[] = "corvanth-orders";

// Reads all of `source` ("-" is standard input) into `bytes`.
bool read_input(const std::string& source, std::string& bytes) {
  if (source == "-") {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) bytes.append(buf, n);
    // fread returns 0 at the end of input and on an error alike; ferror tells them apart.
    return std::ferror(stdin) == 0;
  }
  return tool_read_file(source, bytes);
}

// stat follows symbolic links, so a link to a directory passes; a failed stat counts as no
// directory.
bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace {

int run(int argc, char** argv) {
  CLI::App app{
      "Writes readable orders into GAMEDIR/orders.data (appending, or with --replace making a "
      "fresh file), or lists an orders.data in the same form with --list.  Orders come from "
      "FILE, or from standard input when FILE is missing or \"-\".",
      kTool};
  std::string gamedir, source = "-";
  bool replace = false, list = false;
  app.add_option("GAMEDIR", gamedir, "the game's directory")->required();
  app.add_option("FILE", source, "readable orders, one per line (default: standard input)");
  auto* replace_flag = app.add_flag("--replace", replace, "make a fresh orders.data of the orders");
  app.add_flag("--list", list, "print GAMEDIR/orders.data as readable orders")
      ->excludes(replace_flag);
  app.footer(
      "Orders: join PLAYER_ID EMPIRE | send EMPIRE ORIGIN DESTINATION SHIPS | planets EMPIRE |\n"
      "fleets EMPIRE | map EMPIRE CENTRE | write EMPIRE RECIPIENT TEXT | resign EMPIRE\n"
      "See corvanth-orders(1) for quoting and the exit statuses.");
  // A negative value means go on; anything else is the exit status.
  if (int rc = tool_parse(app, argc, argv, kTool); rc >= 0) return rc;

  if (!is_directory(gamedir)) return tool_fail(kTool, gamedir + ": no such directory", RC_IO);
  const std::string dir = orders_file_prefix(gamedir);
  std::string error;
  if (list) {
    // source has a default, so only the count shows whether FILE was given.
    if (app.count("FILE") > 0) return tool_fail(kTool, "--list takes no FILE", RC_BAD);
    std::string out;
    int rc = orders_file_list(dir, out, error);
    // Whatever was listed before a failure is still printed, and flushed ahead of the error line.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return rc == RC_OK ? RC_OK : tool_fail(kTool, error, rc);
  }

  std::string input;
  const std::string shown = source == "-" ? "<stdin>" : source;
  if (!read_input(source, input)) return tool_fail(kTool, "cannot read " + shown, RC_IO);
  OrdersText text = orders_text_parse(input);
  // Every error the parser collected is printed with its line number before the run gives up.
  for (const OrdersTextError& e : text.errors) {
    std::cerr << shown << ":" << e.line << ": " << e.problem << "\n";
  }
  if (!text.errors.empty()) {
    return tool_fail(kTool,
                     "no orders written: " + std::to_string(text.errors.size()) +
                         (text.errors.size() == 1 ? " bad line" : " bad lines"),
                     RC_BAD);
  }
  int rc = orders_file_write(dir, text.orders, replace, error);
  return rc == RC_OK ? RC_OK : tool_fail(kTool, error, rc);
}

}  // namespace

int main(int argc, char** argv) {
  return tool_main(kTool, [&] { return run(argc, argv); });
}
