// The mail reader on hand-made messages, and the writer's messages read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail_reader.h"
#include "mail_writer.h"

namespace {

// The reader compares senders and X-Loop headers with this address to recognise the robot's own
// mail.
const MailIdentity ROBOT{"robot@games.example.org"};

const char* const ORDERS_BODY =
    "game Orion\n"
    "empire Vega\n"
    "password abcd2345efgh\n"
    "send Vega 12 7 30\n";

struct TextCase {
  const char* name;
  std::string raw;
  MailRead status;
  std::string text;  // the chosen text (empty: not checked)
};

// The header block is left open: the caller adds any further headers and then the blank line that
// ends it. Each line in extra must end in CRLF.
std::string headers(const std::string& extra = "") {
  return "From: Ann Player <ann@example.org>\r\n"
         "To: robot@games.example.org\r\n"
         "Subject: orders\r\n"
         "Message-ID: <m1@example.org>\r\n" +
         extra + "MIME-Version: 1.0\r\n";
}

TEST(MailReader, FindsTheTextOfEveryKindOfMail) {
  // Line ends come out as LF. In quoted-printable, =FC is the Latin-1 byte for ü and becomes C3 BC
  // in UTF-8, while "long=" at a line end joins the next line. The line break before a multipart
  // boundary belongs to the boundary, so "plain" and "fleets Vega" have no newline. The oversized
  // body alone has MAIL_SIZE_LIMIT bytes, so the headers push the mail over the limit.
  const std::vector<TextCase> cases = {
      {"plain", headers() + "Content-Type: text/plain\r\n\r\n" + "game Orion\r\nsend Vega 1 2 3\r\n", MailRead::ok,
       "game Orion\nsend Vega 1 2 3\n"},
      {"quoted-printable latin-1",
       headers() +
           "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
           "write Vega Sol \"Gr=FC=DFe\"\r\nlong=\r\n line\r\n",
       MailRead::ok, "write Vega Sol \"Gr\xC3\xBC\xC3\x9F" "e\"\nlong line\n"},
      {"base64 utf-8",
       headers() + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                   "d3JpdGUgVmVnYSBTb2wgIsOpdMOpIg==\r\n",
       MailRead::ok, "write Vega Sol \"\xC3\xA9t\xC3\xA9\""},
      {"alternative prefers plain",
       headers() +
           "Content-Type: multipart/alternative; boundary=XX\r\n\r\n--XX\r\nContent-Type: text/html\r\n\r\n"
           "<p>html</p>\r\n--XX\r\nContent-Type: text/plain\r\n\r\nplain\r\n--XX--\r\n",
       MailRead::ok, "plain"},
      {"signature dropped",
       headers() + "Content-Type: text/plain\r\n\r\nplanets Vega\r\n-- \r\nAnn, sent from a phone\r\n",
       MailRead::ok, "planets Vega\n"},
      {"attachments skipped",
       headers() +
           "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n"
           "Content-Type: text/plain; name=old.txt\r\nContent-Disposition: attachment; filename=old.txt\r\n\r\n"
           "resign Vega\r\n--B\r\nContent-Type: text/plain\r\n\r\nfleets Vega\r\n--B\r\n"
           "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--B--\r\n",
       MailRead::ok, "fleets Vega"},
      {"no charset, latin-1 bytes", headers() + "Content-Type: text/plain\r\n\r\nSch\xF6n\r\n", MailRead::ok,
       "Sch\xC3\xB6n\n"},
      {"unknown charset, utf-8 bytes",
       headers() + "Content-Type: text/plain; charset=x-unheard-of\r\n\r\n\xC3\xA9\r\n", MailRead::ok,
       "\xC3\xA9\n"},
      {"zero bytes dropped", headers() + "Content-Type: text/plain\r\n\r\n" + std::string("a\0b\r\n", 5),
       MailRead::ok, "ab\n"},
      {"html only", headers() + "Content-Type: text/html\r\n\r\n<p>game Orion</p>\r\n", MailRead::html_only, ""},
      {"only an image", headers() + "Content-Type: image/png\r\n\r\nxx\r\n", MailRead::no_text, ""},
      {"oversized", headers() + "Content-Type: text/plain\r\n\r\n" + std::string(MAIL_SIZE_LIMIT, 'x'),
       MailRead::too_large, ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    IncomingMail mail = mail_read(c.raw, ROBOT);
    EXPECT_EQ(mail.status, c.status);
    // Checked for the failed cases too: even an oversized or HTML mail must yield its sender and
    // Message-ID, so that it can be answered. The ID comes without its angle brackets.
    EXPECT_EQ(mail.from, "ann@example.org");
    EXPECT_EQ(mail.message_id, "m1@example.org");
    EXPECT_EQ(mail.automatic, "");
    if (c.status == MailRead::ok) {
      EXPECT_EQ(mail.text, c.text);
    }
  }
}

// Keywords are read in any case and the spaces around a value go, but the one inside "Red Star"
// stays. Blank lines between the commands are skipped.
TEST(MailReader, SplitsTheCommandsFromTheOrders) {
  IncomingMail mail = mail_read(headers() + "\r\n\r\n  GAME  Orion \r\nEmpire Red Star\r\n\r\npassword  s3cret \r\n"
                                            "send Vega 1 2 3\r\n\r\nplanets Vega\r\n",
                                ROBOT);
  EXPECT_EQ(mail.game, "Orion");
  EXPECT_EQ(mail.empire, "Red Star");
  EXPECT_EQ(mail.password, "s3cret");
  // The blank line among the orders is kept. Line n of the orders is therefore line orders_line +
  // n - 1 of the mail: "planets Vega" is 3 here and 8 there.
  EXPECT_EQ(mail.orders, "send Vega 1 2 3\n\nplanets Vega\n");
  EXPECT_EQ(mail.orders_line, 6);
}

struct AutomaticCase {
  const char* name;
  std::string header_lines;  // added to a person's header
  std::string from;          // replaces the person's From when given
  bool automatic;
};

// Answering such mail could start two programs writing to each other without end. Any reason in
// automatic is enough to keep the robot silent.
TEST(MailReader, KnowsMailThatMustGoUnanswered) {
  // The X-Loop header counts only when it names our own address, so mail that passed another robot
  // still gets an answer. Addresses are compared without regard to case, as the last From but one
  // shows.
  const std::vector<AutomaticCase> cases = {
      {"a person", "", "", false},
      {"Auto-Submitted: no", "Auto-Submitted: no\r\n", "", false},
      {"auto-replied", "Auto-Submitted: auto-replied\r\n", "", true},
      {"auto-generated", "Auto-Submitted: auto-generated\r\n", "", true},
      {"bulk", "Precedence: bulk\r\n", "", true},
      {"junk", "Precedence: junk\r\n", "", true},
      {"list", "Precedence: list\r\n", "", true},
      {"null sender", "Return-Path: <>\r\n", "", true},
      {"mailer-daemon", "", "MAILER-DAEMON@mx.example.org", true},
      {"postmaster", "", "Postmaster@example.org", true},
      {"our own X-Loop", "X-Loop: robot@games.example.org\r\n", "", true},
      {"another robot's X-Loop", "X-Loop: other@example.net\r\n", "", false},
      {"our own address", "", "Robot@Games.Example.Org", true},
      {"vacation", "X-Autoreply: yes\r\n", "", true},
  };
  for (const AutomaticCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The address takes the place of the usual From, so each mail has exactly one sender.
    std::string raw = "From: " + (c.from.empty() ? std::string("ann@example.org") : c.from) +
                      "\r\nTo: robot@games.example.org\r\nSubject: hi\r\n" + c.header_lines +
                      "Content-Type: text/plain\r\n\r\ngame Orion\r\n";
    // The table checks only whether there is a reason; the exact wording is checked for the three
    // mails below.
    EXPECT_EQ(!mail_read(raw, ROBOT).automatic.empty(), c.automatic);
  }
  // The sender looks like a person and there is no Auto-Submitted header, so the multipart/report
  // type alone must give it away.
  std::string report =
      "From: mail@example.org\r\nContent-Type: multipart/report; report-type=delivery-status; boundary=R\r\n\r\n"
      "--R\r\nContent-Type: text/plain\r\n\r\nfailed\r\n--R--\r\n";
  EXPECT_EQ(mail_read(report, ROBOT).automatic, "delivery report");
  // This first line is the mbox separator, not a header: it has no colon after From. Its empty <>
  // stands for the null sender, which must win over the ordinary From header below it.
  EXPECT_EQ(mail_read("From <>  Mon Jan  4 06:00:00 2027\n" + headers() + "\r\nbody\r\n", ROBOT).automatic,
            "null sender");
  EXPECT_EQ(mail_read("Subject: nobody\r\n\r\nbody\r\n", ROBOT).automatic, "no sender");
}

TEST(MailWriter, ItsMailsReadBack) {
  OutgoingMail out;
  out.from = ROBOT.address;
  out.from_name = "Corvanth";
  out.to = "ann@example.org";
  out.subject = "Orion, turn 3: report for Vega \xC3\xA9";
  // Message-IDs are given without angle brackets and the writer adds them, whereas references
  // already carries its own.
  out.message_id = "turn-3.7.Orion@games.example.org";
  out.in_reply_to = "m1@example.org";
  out.references = "<m0@example.org>";
  out.auto_submitted = "auto-replied";
  // Each part is something that can get damaged on the way: bytes outside ASCII, a space at a line
  // end, a line with a single dot, which ends the data in SMTP, and a line of 200 characters,
  // which the encoding has to fold.
  out.text = "Game Orion, turn 3.\n\xC3\xA9t\xC3\xA9\nline with trailing space \n.\n" + std::string(200, 'y') + "\n";
  out.attachments.push_back({"map.svg", "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"});
  std::string raw = mail_write(out);
  // SMTP requires CRLF line ends, so no LF may stand alone anywhere in the mail, the attachment
  // included.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\n') {
      ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << "a bare LF at " << i;
    }
  }
  EXPECT_NE(raw.find("Message-Id: <turn-3.7.Orion@games.example.org>"), std::string::npos) << raw;
  EXPECT_NE(raw.find("In-Reply-To: <m1@example.org>"), std::string::npos);
  // The mail being answered is added at the end of the older references, which keeps the thread in
  // order.
  EXPECT_NE(raw.find("References: <m0@example.org> <m1@example.org>"), std::string::npos);
  EXPECT_NE(raw.find("X-Loop: robot@games.example.org"), std::string::npos);
  EXPECT_NE(raw.find("filename=map.svg"), std::string::npos);
  EXPECT_NE(raw.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
  // The letter é is C3 A9 in UTF-8, so this shows that the text went out as quoted-printable.
  EXPECT_NE(raw.find("=C3=A9t=C3=A9"), std::string::npos);
  // Read back by the reader: our own mail, and the text unchanged.
  IncomingMail back = mail_read(raw, ROBOT);
  // The mail also has our own From and X-Loop, but the Auto-Submitted header is the reason that
  // must be given.
  EXPECT_EQ(back.automatic, "Auto-Submitted: auto-replied");
  EXPECT_EQ(back.status, MailRead::ok);
  EXPECT_EQ(back.subject, out.subject);
  // The text must survive writing and reading byte for byte, and the attached map must not be
  // mixed into it.
  EXPECT_EQ(back.text, out.text);
}

}  // namespace
