// Writing the robot's mails (answers and reports) as RFC 5322 messages.
#pragma once

#include <ctime>
#include <string>
#include <vector>

struct MailAttachment {
  std::string filename;   // e.g. "map-turn-3.svg"
  std::string type;       // e.g. "image/svg+xml"
  std::string content;    // the bytes; sent base64-encoded
};

struct OutgoingMail {
  std::string from;        // the robot's address
  std::string from_name;   // e.g. "Corvanth"
  std::string to;          // the player's address
  std::string subject;     // UTF-8
  std::string message_id;  // without angle brackets
  std::string in_reply_to; // the answered mail's Message-ID, without brackets; empty for none
  std::string references;  // the answered mail's References, as given
  // "auto-replied" for an answer to a mail, "auto-generated" for a report.
  std::string auto_submitted = "auto-generated";
  std::string text;        // UTF-8, LF line ends
  std::vector<MailAttachment> attachments;
  std::time_t date = 0;    // 0: now
};

// The whole message with CR LF line ends, ready for a relay or a .eml file.
// The text goes as quoted-printable UTF-8; every answer carries X-Loop with
// the robot's address, so that mail coming back is recognised.
std::string mail_write(const OutgoingMail& mail);
