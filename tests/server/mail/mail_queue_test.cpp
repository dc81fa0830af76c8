// The outgoing queue: each message once, retries with backoff, giving up;
// the outbox; the per-sender count; mail passwords.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "mail_delivery.h"
#include "mail_test_db.h"

namespace {

// The recipient picks the script in ScriptedRelay, and the Message-ID is what the queue uses to
// recognise a duplicate.
QueuedMail message(const std::string& id, const std::string& to = "ann@example.org") {
  return {0, id, "robot@example.org", to, "Subject: " + id + "\r\n\r\nbody\r\n", 0};
}

// A relay that answers each recipient from a script of outcomes, then takes
// everything.
class ScriptedRelay : public MailTransport {
 public:
  std::map<std::string, std::vector<SendOutcome>> script;
  // Holds the Message-IDs in sending order, so a message sent twice would show up twice.
  std::vector<std::string> accepted;
  // Each call uses up one outcome of the recipient's script. With {temporary, temporary} the third
  // attempt is the one that succeeds.
  SendResult send(const QueuedMail& mail) override {
    // This must be a reference, so that the erase below shortens the script itself. An unknown
    // recipient gets an empty list, which means sent.
    std::vector<SendOutcome>& left = script[mail.recipient];
    SendOutcome outcome = SendOutcome::sent;
    if (!left.empty()) {
      outcome = left.front();
      left.erase(left.begin());
    }
    if (outcome == SendOutcome::sent) accepted.push_back(mail.message_id);
    return {outcome, outcome == SendOutcome::permanent ? "550 no such user" : "451 try later"};
  }
};

TEST(MailQueue, AMessageQueuedTwiceGoesOutOnce) {
  MailDatabase db;
  ASSERT_TRUE(mail_enqueue(db.get(), message("a@x"), 100).ok());
  ASSERT_TRUE(mail_enqueue(db.get(), message("b@x"), 100).ok());
  // Queuing a known Message-ID again is no error; it just adds nothing.
  ASSERT_TRUE(mail_enqueue(db.get(), message("a@x"), 101).ok());
  ScriptedRelay relay;
  DeliveryPass pass;
  ASSERT_TRUE(mail_deliver_due(db.get(), relay, 100, {}, {}, pass).ok());
  EXPECT_EQ(relay.accepted, (std::vector<std::string>{"a@x", "b@x"}));
  // By now a@x has been sent. Its row stays behind in state sent and still blocks a second copy.
  ASSERT_TRUE(mail_enqueue(db.get(), message("a@x"), 200).ok());
  ASSERT_TRUE(mail_deliver_due(db.get(), relay, 300, {}, {}, pass).ok());
  EXPECT_EQ(relay.accepted.size(), 2u);
  EXPECT_EQ(db.states(), "a@x:sent b@x:sent");
  // A day on, the content is gone but the Message-ID still holds.
  ASSERT_TRUE(mail_deliver_due(db.get(), relay, 100 + 24 * 3600 + 1, {}, {}, pass).ok());
  // Both messages went out at 100, so the pass before this line ran one second more than a day
  // later and dropped their content. The row for b@x must still be there to stop this copy.
  ASSERT_TRUE(mail_enqueue(db.get(), message("b@x"), 100 + 24 * 3600 + 2).ok());
  ASSERT_TRUE(mail_deliver_due(db.get(), relay, 100 + 24 * 3600 + 3, {}, {}, pass).ok());
  EXPECT_EQ(relay.accepted.size(), 2u);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db.get(), "SELECT sum(length(content)) FROM mail_queue", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), 0);
  sqlite3_finalize(s);
}

// The wait starts at 10 seconds and doubles: 10, 20, 40 and so on up to 640, which puts the
// attempts at 0, 10, 30, 70, 150, 310, 630 and 1270. At 630 the message is younger than 1000
// seconds and is tried again; at 1270 it is older, so that failure is final.
TEST(MailQueue, TemporaryFailuresWaitLongerEachTimeThenGiveUp) {
  MailDatabase db;
  ScriptedRelay relay;
  // Far more entries than the eight attempts need, because an exhausted script would turn into a
  // success.
  relay.script["bob@example.org"] = std::vector<SendOutcome>(50, SendOutcome::temporary);
  relay.script["cy@example.org"] = {SendOutcome::temporary, SendOutcome::temporary};
  ASSERT_TRUE(mail_enqueue(db.get(), message("bob@x", "bob@example.org"), 0).ok());
  ASSERT_TRUE(mail_enqueue(db.get(), message("cy@x", "cy@example.org"), 0).ok());
  DeliveryRules rules;
  rules.retry_base_seconds = 10;
  rules.give_up_seconds = 1000;
  std::vector<std::string> notes;
  MailNote note = [&](const std::string& line) { notes.push_back(line); };
  // Passes every second: the attempts come at 0, 10, 30, 70, ... seconds.
  std::vector<std::time_t> attempts_at;
  // The loop runs on past 1270 to show that a message given up is not tried again.
  for (std::time_t now = 0; now <= 1300; ++now) {
    DeliveryPass pass;
    ASSERT_TRUE(mail_deliver_due(db.get(), relay, now, rules, note, pass).ok());
    // The attempts for cy at 0, 10 and 30 fall in the same passes as those for bob, so they add no
    // times of their own.
    if (pass.sent + pass.retried + pass.failed > 0) attempts_at.push_back(now);
  }
  EXPECT_EQ(relay.accepted, (std::vector<std::string>{"cy@x"}));
  EXPECT_EQ(attempts_at, (std::vector<std::time_t>{0, 10, 30, 70, 150, 310, 630, 1270}));
  // Temporary failures are silent; a note is written just once, when bob@x is given up.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("bob@x"), std::string::npos);
  EXPECT_EQ(db.states(), "bob@x:failed cy@x:sent");
  std::vector<MailQueueRow> unsent;
  ASSERT_TRUE(mail_unsent(db.get(), unsent).ok());
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_NE(unsent[0].last_error.find("gave up after"), std::string::npos);
}

// g@x is queued first, so its refusal comes before h@x in the same pass and must not stop it.
// There is no retry, although the message is zero seconds old.
TEST(MailQueue, APermanentRefusalIsGivenUpAtOnceAndTheOthersGoOn) {
  MailDatabase db;
  ScriptedRelay relay;
  relay.script["gone@example.org"] = {SendOutcome::permanent};
  ASSERT_TRUE(mail_enqueue(db.get(), message("g@x", "gone@example.org"), 0).ok());
  ASSERT_TRUE(mail_enqueue(db.get(), message("h@x"), 0).ok());
  std::vector<std::string> notes;
  DeliveryPass pass;
  ASSERT_TRUE(mail_deliver_due(db.get(), relay, 0, {}, [&](const std::string& l) { notes.push_back(l); }, pass).ok());
  EXPECT_EQ(pass.sent, 1);
  EXPECT_EQ(pass.failed, 1);
  EXPECT_EQ(db.states(), "g@x:failed h@x:sent");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("550"), std::string::npos);
}

// Binary mode keeps the CRLF line ends as they are. A file that cannot be opened gives an empty
// string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MailOutbox, WritesOneFilePerMessageAndNothingElse) {
  // mkdtemp writes the final name over the X characters, so this must be an array that can be
  // changed.
  char pattern[] = "/tmp/corvanth-outbox-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // This directory does not exist yet; the transport has to create it.
  std::string outbox = std::string(pattern) + "/outbox";
  OutboxTransport transport(outbox);
  QueuedMail first = message("turn-3.7.Orion@host");
  ASSERT_EQ(transport.send(first).outcome, SendOutcome::sent);
  QueuedMail again = first;
  again.content += "again\r\n";
  // The same Message-ID gives the same file name, so the second send replaces the first file and
  // its longer content is what is read back.
  ASSERT_EQ(transport.send(again).outcome, SendOutcome::sent);
  // A Message-ID must not lead out of the outbox. Each slash becomes an underscore and another is
  // put in front of the leading dot, which gives _.._.._evil_x.eml.
  ASSERT_EQ(transport.send(message("../../evil/x")).outcome, SendOutcome::sent);
  std::vector<std::string> names;
  DIR* dir = opendir(outbox.c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(dir);
  // readdir promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"_.._.._evil_x.eml", "turn-3.7.Orion@host.eml"}));
  EXPECT_EQ(read_file(outbox + "/turn-3.7.Orion@host.eml"), again.content);
  EXPECT_EQ(std::system(("rm -rf " + std::string(pattern)).c_str()), 0);
}

// Linux lets nobody create directories in /proc, not even root, so this fails under any user. The
// outcome is temporary, which keeps the message in the queue for a later pass.
TEST(MailOutbox, ReportsAnUnwritableDirectoryByName) {
  OutboxTransport transport("/proc/no-such-outbox");
  SendResult result = transport.send(message("a@x"));
  EXPECT_EQ(result.outcome, SendOutcome::temporary);
  EXPECT_NE(result.detail.find("mkdir /proc/no-such-outbox: "), std::string::npos) << result.detail;
}

// The hour is fixed from a sender's first mail, here at 1001, and does not slide. At 4600 the
// count goes on to 4; at 4601 it starts again at 1, although the mails of 1002 and 1003 are less
// than an hour old. Case in the address does not matter, and each sender has a separate count.
TEST(MailSenders, CountsEachSenderWithinItsHour) {
  MailDatabase db;
  int count = 0;
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(mail_count_sender(db.get(), "Ann@Example.org", 1000 + i, count).ok());
    EXPECT_EQ(count, i);
  }
  ASSERT_TRUE(mail_count_sender(db.get(), "bob@example.org", 1010, count).ok());
  EXPECT_EQ(count, 1);
  ASSERT_TRUE(mail_count_sender(db.get(), "ann@example.org", 1001 + 3599, count).ok());
  EXPECT_EQ(count, 4);
  ASSERT_TRUE(mail_count_sender(db.get(), "ann@example.org", 1001 + 3600, count).ok());
  EXPECT_EQ(count, 1);
}

TEST(SmtpAddress, ReadsHostAndPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  // Without a port the SMTP default 25 applies, but a colon with nothing after it is an error. The
  // brackets of an IPv6 address stay in the host, and 70000 is over the highest port, 65535.
  const Case cases[] = {{"relay.example.org:2525", true, "relay.example.org", 2525},
                        {"relay", true, "relay", 25},
                        {"127.0.0.1:587", true, "127.0.0.1", 587},
                        {"[::1]:25", true, "[::1]", 25},
                        {"relay:", false, "", 0},
                        {":25", false, "", 0},
                        {"relay:70000", false, "", 0},
                        {"relay:2x", false, "", 0},
                        {"[::1", false, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SmtpSettings settings;
    ASSERT_EQ(smtp_parse_address(c.text, settings), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(settings.host, c.host);
    EXPECT_EQ(settings.port, c.port);
  }
}

}  // namespace
