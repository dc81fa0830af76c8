/*
 * Keeps the process-wide settings, the mail-in command and the start hooks. Setting the settings
 * or the command replaces the earlier value whole, while start hooks add up in the order they were
 * added.
 */
#include "server_config.h"

#include <mutex>

namespace {
std::mutex config_mutex;
ServerConfig config;
MailInCommand mail_in;
std::vector<StartHook> hooks;
}  // namespace

const ServerConfig& server_config() {
  std::lock_guard<std::mutex> lock(config_mutex);
  return config;
}

void server_set_config(const ServerConfig& c) {
  std::lock_guard<std::mutex> lock(config_mutex);
  config = c;
}

void set_mail_in_command(MailInCommand command) { mail_in = std::move(command); }
const MailInCommand& mail_in_command() { return mail_in; }
void add_start_hook(StartHook hook) { hooks.push_back(std::move(hook)); }
const std::vector<StartHook>& start_hooks() { return hooks; }
