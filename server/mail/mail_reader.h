// Reading one incoming mail: who sent it, whether it is a robot's mail that
// must never be answered, and the player's commands in its text.
//
// The text is the first text/plain part that is not an attachment (inside a
// multipart/alternative the plain text is preferred), with its transfer
// encoding undone and its charset converted to UTF-8, line ends made LF, and
// everything from a signature line "-- " on dropped.  Its first non-blank
// lines may be "game NAME", "empire NAME" and "password SECRET" in any order
// (keywords ignore case); the rest of the text is the orders.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Largest mail the robot reads, in bytes; a larger one is refused with a
// short answer read from its header alone.
inline constexpr std::size_t MAIL_SIZE_LIMIT = 256 * 1024;

enum class MailRead {
  ok,         // the text was found; the commands may still be missing
  too_large,  // over the size limit: only the header was read
  html_only,  // only an HTML text: the player is told to send plain text
  no_text,    // no text part at all, or a header that cannot be read
};

struct IncomingMail {
  MailRead status = MailRead::no_text;
  std::string from;        // the sender's address as written, e.g. "ann@example.org"
  std::string from_name;   // the sender's display name, UTF-8 (may be empty)
  std::string reply_to;    // Reply-To's address when given, else empty
  std::string message_id;  // without angle brackets; empty when missing
  std::string references;  // the References header as given, for the answer's
  std::string subject;     // UTF-8
  // Why the mail must go unanswered and unprocessed (a bounce, an auto-reply,
  // a list's mail, a loop); empty for a person's mail.
  std::string automatic;
  std::string text;  // the chosen text, UTF-8, LF line ends, without signature
  std::string game, empire, password;  // the commands' values, trimmed
  std::string orders;                  // the text after the commands
  int orders_line = 1;  // the line of `text` where `orders` begins (from 1)
};

// Who the robot is: its address (From of its answers, and its X-Loop
// value), so that mail from itself or looping back is recognised.
struct MailIdentity {
  std::string address;  // e.g. "corvanth@games.example.org"
};

// Reads one raw message (RFC 5322 bytes, LF or CR LF).  Never fails: what
// cannot be read is described in the result.
IncomingMail mail_read(std::string_view raw, const MailIdentity& self);

// The address an answer goes to: Reply-To when given, else From.
std::string mail_answer_address(const IncomingMail& mail);
