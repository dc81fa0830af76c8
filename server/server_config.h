// The server's settings from its command line, and the places where the
// mail half of the server plugs in (it registers itself at start).
#pragma once

#include <functional>
#include <string>
#include <vector>

class Db;

struct ServerConfig {
  std::string listen = "127.0.0.1:8080";
  std::string pages;  // empty: the installed pages, or the source tree's
  std::string bin;    // empty: beside the server, else PATH
  std::string smtp;   // HOST:PORT of the mail relay; empty: DATA/outbox/
  std::string maildir;  // a Maildir to poll for orders; empty: none
  std::string mail_address;  // the mail robot's address, set by the robot; empty: no robot
};
const ServerConfig& server_config();
void server_set_config(const ServerConfig& config);

// `corvanth-server mail-in`: returns the program's exit status.
using MailInCommand = std::function<int(Db& db)>;
void set_mail_in_command(MailInCommand command);
const MailInCommand& mail_in_command();

// Run once the server listens, before the scheduler starts (for example a
// Maildir poller or the mail queue's sender thread).
using StartHook = std::function<void()>;
void add_start_hook(StartHook hook);
const std::vector<StartHook>& start_hooks();
