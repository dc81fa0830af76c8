"""Orders by mail: a table of real-looking messages, each fed to
`corvanth-server mail-in` as an MTA would, with the orders it must leave
saved and the acknowledgement it must get (or the silence); then the same
through a Maildir that the server polls."""

import email.policy
import os
import sys
import time
import unittest
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

import mail_support as m

PLAYERS = [("ann", "Vega", "ann@example.org"), ("bob", "Sol", "bob@example.org"),
           ("jorg", "Ærø", "jorg@example.de")]


def headers(msg, sender, subject, number):
    msg["From"] = sender
    msg["To"] = m.ROBOT
    msg["Subject"] = subject
    msg["Message-ID"] = f"<case-{number}@mail.example.org>"
    msg["Date"] = "Mon, 04 Jan 2027 06:00:00 +0000"
    return msg


def plain(sender, body, charset="utf-8", cte=None, extra=()):
    def build(n):
        msg = headers(EmailMessage(), sender, "orders", n)
        for k, v in extra:
            msg[k] = v
        msg.set_content(body, charset=charset, cte=cte) if cte else msg.set_content(body, charset=charset)
        return bytes(msg)
    return build


def alternative(sender, body):
    def build(n):
        msg = headers(MIMEMultipart("alternative"), sender, "orders", n)
        msg.attach(MIMEText("<html><body><p>" + body.replace("\n", "<br>") + "</p></body></html>", "html"))
        msg.attach(MIMEText(body, "plain", "utf-8"))
        return msg.as_bytes()
    return build


def html_only(sender, body):
    def build(n):
        msg = headers(EmailMessage(), sender, "orders", n)
        msg.set_content("<html><body><pre>" + body + "</pre></body></html>", subtype="html")
        return bytes(msg)
    return build


def with_attachments(sender, body):
    def build(n):
        msg = headers(MIMEMultipart("mixed"), sender, "orders", n)
        msg.attach(MIMEText(body, "plain", "utf-8"))
        old = MIMEText("resign Vega\n", "plain", "utf-8")
        old.add_header("Content-Disposition", "attachment", filename="old-orders.txt")
        msg.attach(old)
        picture = MIMEApplication(b"\x89PNG\r\n\x1a\n" + bytes(range(256)), "octet-stream")
        picture.add_header("Content-Disposition", "attachment", filename="map.png")
        msg.attach(picture)
        return msg.as_bytes()
    return build


def bounce(body):
    def build(n):
        msg = headers(MIMEMultipart("report", report_type="delivery-status"),
                      "Mail Delivery System <MAILER-DAEMON@mx.example.org>", "Undelivered Mail Returned", n)
        msg.attach(MIMEText("This is the mail system. Your message could not be delivered.\n", "plain"))
        msg.attach(MIMEText(body, "plain"))
        return msg.as_bytes()
    return build


class OrdersByMail(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = m.Server()
        cls.server.start()
        _, cls.clients, cls.pw = m.make_game(cls.server, "Orion", PLAYERS)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def test_the_game_page_tells_where_to_mail(self):
        answer = self.clients["ann"].ok("GET", "/api/games/Orion/mail-password")
        self.assertEqual(answer, {"password": self.pw["ann"], "address": m.ROBOT})

    def saved(self, user):
        return self.clients[user].ok("GET", "/api/games/Orion/orders")["text"]

    def head(self, user, empire, password=None):
        return f"game Orion\nempire {empire}\npassword {password or self.pw[user]}\n"

    def test_each_mail_gets_what_it_deserves(self):
        ann, bob, jorg = (self.head(u, e) for u, e, _ in PLAYERS)
        big = ann + "planets Vega\n" + ("# padding to make the mail large\n" * 9000)
        # (case, message builder, user whose orders it is about, saved orders
        #  afterwards (None: unchanged), texts the answer holds (None: no answer))
        cases = [
            ("plain", plain("Ann <ann@example.org>", ann + "planets Vega\nwrite Vega Sol \"hello, Sol\"\n"),
             "ann", "planets Vega\nwrite Vega Sol \"hello, Sol\"\n",
             ["accepted", "  planets Vega\n  write Vega Sol \"hello, Sol\"\n", "2099-01-01T00:00:00Z",
              "turn 1"]),
            ("quoted-printable Latin-1",
             plain("=?iso-8859-1?q?J=F6rg_Gro=DF?= <jorg@example.de>",
                   jorg + "write Ærø Vega \"Grüße aus Ærø\"\n", "iso-8859-1", "quoted-printable"),
             "jorg", "write Ærø Vega \"Grüße aus Ærø\"\n", ["accepted", "Grüße aus Ærø"]),
            ("base64 UTF-8", plain("Bob <bob@example.org>", bob + "write Sol Vega \"日本語で\"\nfleets Sol\n",
                                   "utf-8", "base64"),
             "bob", "write Sol Vega \"日本語で\"\nfleets Sol\n", ["accepted", "日本語で"]),
            ("multipart/alternative", alternative("ann@example.org", ann + "fleets Vega\n"),
             "ann", "fleets Vega\n", ["accepted", "  fleets Vega\n"]),
            ("signature ignored",
             plain("ann@example.org", ann + "planets Vega\n-- \nAnn Player\nresign Vega\n"),
             "ann", "planets Vega\n", ["accepted"]),
            ("attachments ignored", with_attachments("ann@example.org", ann + "map Vega Zz\n"),
             "ann", "map Vega Zz\n", ["accepted", "  map Vega Zz\n"]),
            ("errors at their lines of the mail",
             plain("ann@example.org", "\n" + ann + "planets Vega\nsend Vega x y z\nfleets Sol\n"),
             "ann", None, ["not saved", "line 6: send Vega x y z\n", "line 7: fleets Sol\n"]),
            ("HTML only", html_only("ann@example.org", ann + "resign Vega\n"),
             "ann", None, ["plain text", "game NAME"]),
            ("forged sender, wrong password",
             plain("Ann <ann@example.org>", self.head("ann", "Vega", "guessed-password") + "resign Vega\n"),
             "ann", None, ["the empire and mail password do not match"]),
            ("another player's password", plain("ann@example.org", self.head("bob", "Vega") + "resign Vega\n"),
             "ann", None, ["do not match"]),
            ("unknown game", plain("ann@example.org", ann.replace("Orion", "Lyra") + "planets Vega\n"),
             "ann", None, ["there is no game called Lyra"]),
            ("bounce", bounce(ann + "resign Vega\n"), "ann", None, None),
            ("auto-reply", plain("ann@example.org", ann + "resign Vega\n",
                                 extra=[("Auto-Submitted", "auto-replied")]), "ann", None, None),
            ("vacation with Precedence: bulk", plain("ann@example.org", "I am away.\n" + ann,
                                                     extra=[("Precedence", "bulk")]), "ann", None, None),
            ("our own answer coming back", plain(m.ROBOT, ann + "resign Vega\n"), "ann", None, None),
            ("oversized", plain("ann@example.org", big), "ann", None, ["larger than 256 KiB"]),
        ]
        for number, (name, build, user, after, answer) in enumerate(cases):
            with self.subTest(name):
                raw = build(number)
                before = self.saved(user)
                queued = len(self.server.queue())
                self.assertEqual(self.server.mail_in(raw), 0)
                self.assertEqual(self.saved(user), before if after is None else after)
                new = self.server.queue()[queued:]
                if answer is None:
                    self.assertEqual(new, [])
                    continue
                self.assertEqual(len(new), 1)
                message_id, to, _, content = new[0]
                ack = email.message_from_bytes(content, policy=email.policy.default)
                self.assertEqual(to, dict((u, a) for u, _, a in PLAYERS)[user])
                self.assertEqual(ack["In-Reply-To"], f"<case-{number}@mail.example.org>")
                self.assertIn(f"<case-{number}@mail.example.org>", ack["References"])
                self.assertEqual(ack["Auto-Submitted"], "auto-replied")
                self.assertEqual(ack["X-Loop"], m.ROBOT)
                self.assertTrue(ack["Subject"].startswith("Re: "))
                text = m.text_of(ack)
                for expected in answer:
                    self.assertIn(expected, text)

    def test_a_mail_delivered_twice_is_answered_once(self):
        raw = plain("bob@example.org", self.head("bob", "Sol") + "planets Sol\n")(900)
        queued = len(self.server.queue())
        self.assertEqual(self.server.mail_in(raw), 0)
        self.assertEqual(self.server.mail_in(raw), 0)
        self.assertEqual(len(self.server.queue()), queued + 1)
        self.assertEqual(self.saved("bob"), "planets Sol\n")


class RateLimit(unittest.TestCase):
    def test_a_flood_from_one_sender_is_cut_off(self):
        server = m.Server(mail_conf="limit 3\n")
        try:
            for n in range(6):
                raw = plain("flood@example.net", "game Nowhere\n")(n)
                self.assertEqual(server.mail_in(raw), 0)
            texts = [m.text_of(email.message_from_bytes(c, policy=email.policy.default))
                     for _, _, _, c in server.queue()]
            self.assertEqual(len(texts), 4)
            self.assertIn("more than 3 mails within an hour", texts[3])
            self.assertEqual(server.mail_in(plain("other@example.net", "game Nowhere\n")(7)), 0)
            self.assertEqual(len(server.queue()), 5)
        finally:
            server.close()


class Maildir(unittest.TestCase):
    def test_the_server_reads_a_maildir(self):
        server = m.Server()
        maildir = os.path.join(server.root, "Maildir")
        for sub in ("new", "cur", "tmp"):
            os.makedirs(os.path.join(maildir, sub))
        server.maildir = maildir
        try:
            server.start()
            _, clients, pw = m.make_game(server, "Orion", PLAYERS[:2])
            for n, (user, empire, address) in enumerate(PLAYERS[:2]):
                raw = plain(address, f"game Orion\nempire {empire}\npassword {pw[user]}\nplanets {empire}\n")(n)
                with open(os.path.join(maildir, "tmp", f"17000000{n}.M{n}.host"), "wb") as f:
                    f.write(raw)
                os.rename(os.path.join(maildir, "tmp", f"17000000{n}.M{n}.host"),
                          os.path.join(maildir, "new", f"17000000{n}.M{n}.host"))
            m.wait_for("both mails read", lambda: len(os.listdir(os.path.join(maildir, "cur"))) == 2)
            self.assertEqual(os.listdir(os.path.join(maildir, "new")), [])
            self.assertEqual(sorted(os.listdir(os.path.join(maildir, "cur"))),
                             ["170000000.M0.host:2,S", "170000001.M1.host:2,S"])
            for user, empire, _ in PLAYERS[:2]:
                self.assertEqual(clients[user].ok("GET", "/api/games/Orion/orders")["text"], f"planets {empire}\n")
            acks = m.wait_for("the answers in the outbox",
                              lambda: [n for n in server.outbox() if n.startswith("ack-")] or None)
            m.wait_for("both answers", lambda: len([n for n in server.outbox() if n.startswith("ack-")]) == 2)
            self.assertTrue(acks)
        finally:
            server.close()


if __name__ == "__main__":
    unittest.main()
