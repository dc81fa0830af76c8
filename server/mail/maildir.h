// Reading orders from a Maildir: every message in new/ is handed to the
// robot in name order and, once handled, moved to cur/ with the "seen" flag.
// A message whose handling failed (the database was busy or the disk full)
// stays in new/ for the next poll.
#pragma once

#include <functional>
#include <string>

#include "mail_queue.h"

// Reads at most this many bytes of a message; the robot refuses anything
// over its size limit from the header alone.
inline constexpr std::size_t MAIL_READ_LIMIT = 16 * 1024 * 1024;

using MailHandler = std::function<MailStatus(const std::string& raw)>;

struct MaildirPass {
  int handled = 0, failed = 0;
};

// One pass over `maildir`/new/.  Errors of the directory itself are
// returned; a failed handler is counted and its message left in place.
MailStatus maildir_poll(const std::string& maildir, const MailHandler& handle, MaildirPass& pass);

// Reads a whole stream (standard input for mail-in) up to MAIL_READ_LIMIT
// bytes; the rest is read and dropped.
MailStatus mail_read_stream(int fd, const std::string& what, std::string& out);
