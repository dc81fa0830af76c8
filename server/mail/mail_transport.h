// Where outgoing mail goes: an SMTP relay through libcurl, or, with no relay
// configured, .eml files in the data directory's outbox/.
#pragma once

#include <string>

#include "mail_queue.h"

enum class SendOutcome {
  sent,       // the relay (or the outbox) took the message
  temporary,  // 4xx, no connection, a time-out: try again later
  permanent,  // 5xx: give up and tell the sysop
};

struct SendResult {
  SendOutcome outcome = SendOutcome::temporary;
  std::string detail;  // the relay's answer or the failed call, for the log and the sysop
};

class MailTransport {
 public:
  virtual ~MailTransport() = default;
  virtual SendResult send(const QueuedMail& mail) = 0;
};

struct SmtpSettings {
  std::string host;  // empty: no relay, mail goes to the outbox
  int port = 25;
  // "none", "try" (STARTTLS when the relay offers it) or "require".
  std::string starttls = "try";
  std::string user, password;  // login, when the relay asks for one
  int timeout_seconds = 60;
};

// Reads "HOST:PORT" (or "HOST", port 25; "[v6]:PORT"); false when malformed.
[[nodiscard]] bool smtp_parse_address(const std::string& text, SmtpSettings& settings);

class SmtpTransport : public MailTransport {
 public:
  explicit SmtpTransport(SmtpSettings settings);
  SendResult send(const QueuedMail& mail) override;

 private:
  SmtpSettings settings_;
};

class OutboxTransport : public MailTransport {
 public:
  // `directory` is the outbox itself, made when missing.
  explicit OutboxTransport(std::string directory);
  // Writes outbox/NAME.eml durably (a new file, synced, renamed, the
  // directory synced); NAME comes from the Message-ID, so a message written
  // again replaces itself.
  SendResult send(const QueuedMail& mail) override;

 private:
  std::string directory_;
};

// The outbox file name of a message: its Message-ID with every byte other
// than letters, digits and ".-_@+=" made '_', and ".eml".
std::string outbox_file_name(const std::string& message_id);
