/*
 * Fills a MailSettings from built-in defaults and then from a text file of keyword lines.
 * mail_settings_read changes just the fields whose keywords occur, so the caller starts from
 * mail_settings_default or settings of its own. Reading stops at the first bad line, and the
 * values of the lines before it stay applied.
 */
#include "mail_settings.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

std::string trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

bool read_number(const std::string& text, int low, int& out) {
  // Nine digits at most keep the value at or below 999999999, which fits a 32-bit int, so the sum
  // below cannot overflow. out is written only on success.
  if (text.empty() || text.size() > 9) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low) return false;
  out = n;
  return true;
}

}  // namespace

MailSettings mail_settings_default() {
  MailSettings settings;
  settings.robot.identity.address = "corvanth@localhost";
  settings.robot.hostname = "localhost";
  return settings;
}

MailStatus mail_settings_read(const std::string& path, MailSettings& settings) {
  std::ifstream in(path);
  if (!in) {
    // The file is optional, so its absence is not an error, while other failures to open it are
    // reported.
    if (errno == ENOENT) return {};
    return {"open " + path + ": " + std::strerror(errno)};
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::size_t hash = line.find('#');
    // The comment is cut before the line is split and there is no quoting, so a value cannot
    // contain '#'.
    if (hash != std::string::npos) line.resize(hash);
    line = trimmed(line);
    if (line.empty()) continue;
    std::size_t space = line.find_first_of(" \t");
    std::string keyword = line.substr(0, space);
    // Only the first blank splits the line, so "name Star Robot" gives the value "Star Robot".
    std::string value = space == std::string::npos ? std::string() : trimmed(line.substr(space));
    auto bad = [&](const std::string& why) {
      return MailStatus{path + ": line " + std::to_string(number) + ": " + why};
    };
    if (value.empty()) return bad(keyword + " needs a value");
    if (keyword == "address") {
      std::size_t at = value.find('@');
      if (at == std::string::npos || at == 0 || at + 1 == value.size() ||
          value.find_first_of(" <>\"") != std::string::npos) {
        return bad("not a mail address: " + value);
      }
      settings.robot.identity.address = value;
      // The host name follows the address, so the two stay in step whenever the address is set.
      settings.robot.hostname = value.substr(at + 1);
    } else if (keyword == "name") {
      settings.robot.name = value;
    } else if (keyword == "relay") {
      if (!smtp_parse_address(value, settings.smtp)) return bad("the relay is HOST:PORT, not " + value);
    } else if (keyword == "starttls") {
      if (value != "none" && value != "try" && value != "require") return bad("starttls is none, try or require");
      settings.smtp.starttls = value;
    } else if (keyword == "user") {
      settings.smtp.user = value;
    } else if (keyword == "password") {
      settings.smtp.password = value;
    } else if (keyword == "maildir") {
      settings.maildir = value;
    } else if (keyword == "retry") {
      if (!read_number(value, 1, settings.rules.retry_base_seconds)) return bad("retry is a number of seconds");
    } else if (keyword == "give-up") {
      if (!read_number(value, 1, settings.rules.give_up_seconds)) return bad("give-up is a number of seconds");
    } else if (keyword == "limit") {
      if (!read_number(value, 1, settings.robot.sender_limit)) return bad("limit is a number of mails");
    } else {
      return bad("unknown setting " + keyword);
    }
  }
  // getline also stops at the normal end of the file; bad() singles out a real read error.
  if (in.bad()) return {"read " + path + ": " + std::strerror(errno)};
  return {};
}
