// Fuzz target: the mail robot's reader over any incoming message.  The text
// it finds is always UTF-8 with LF line ends, the orders are the end of that
// text, and an answer written to the sender reads back as the robot's own
// mail, which is never answered.
#include <string>
#include <string_view>

#include <glib.h>

#include "fuzz_support.h"
#include "mail_reader.h"
#include "mail_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const MailIdentity self{"robot@games.example.org"};
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  IncomingMail mail = mail_read(raw, self);
  auto utf8 = [](const std::string& s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); };
  fuzz_check(utf8(mail.text), "mail reader: the text is not UTF-8");
  fuzz_check(utf8(mail.subject) && utf8(mail.from_name), "mail reader: the subject or name is not UTF-8");
  fuzz_check(mail.text.find('\r') == std::string::npos, "mail reader: a CR is left in the text");
  fuzz_check(mail.text.size() >= mail.orders.size() &&
                 mail.text.compare(mail.text.size() - mail.orders.size(), std::string::npos, mail.orders) == 0,
             "mail reader: the orders are not the end of the text");
  fuzz_check(mail.status == MailRead::ok || mail.text.empty(), "mail reader: a text without a text part");
  if (mail.from.empty()) return 0;
  OutgoingMail answer;
  answer.from = self.address;
  answer.to = mail_answer_address(mail);
  answer.subject = "Re: " + mail.subject;
  answer.message_id = "ack-1.fuzz@games.example.org";
  answer.in_reply_to = mail.message_id;
  answer.references = mail.references;
  answer.auto_submitted = "auto-replied";
  answer.text = mail.text;
  IncomingMail back = mail_read(mail_write(answer), self);
  fuzz_check(!back.automatic.empty(), "mail reader: the robot's own answer would be answered");
  return 0;
}
