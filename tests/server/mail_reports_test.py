"""Reports out by mail through a local SMTP relay: every player with mail on
gets their own part of a turn with the map attached, once, whatever the relay
does meanwhile (refusing for a while, unreachable, refusing one address)."""

import re
import sys
import time
import unittest
import xml.etree.ElementTree as ET

import mail_support as m

try:
    import aiosmtpd  # noqa: F401
except ImportError:
    print("python3-aiosmtpd is not installed: skipped")
    sys.exit(77)

PLAYERS = [("ann", "Vega", "ann@example.org"), ("bob", "Sol", "bob@example.org"),
           ("cy", "Nova", "cy@example.org"), ("dee", "Rigel", None)]


class ReportMail(unittest.TestCase):
    def setUp(self):
        self.relay = m.Relay()
        self.server = m.Server(smtp=self.relay.address)
        self.server.start()

    def tearDown(self):
        self.server.close()
        self.relay.close()

    def by_recipient(self, count):
        got = m.wait_for(f"{count} mails at the relay",
                         lambda: self.relay.messages() if len(self.relay.messages()) >= count else None)
        time.sleep(1.0)  # anything more that was coming would come now
        got = self.relay.messages()
        self.assertEqual(len(got), count, [(r, msg["Message-ID"]) for r, msg in got])
        return {r: msg for r, msg in got}

    def test_every_player_gets_their_part_of_each_turn(self):
        admin, clients, _ = m.make_game(self.server, "Orion", PLAYERS)
        self.assertEqual(admin.ok("POST", "/api/games/Orion/turn")["turn"], 1)
        mails = self.by_recipient(3)
        self.assertEqual(sorted(mails), ["ann@example.org", "bob@example.org", "cy@example.org"])
        ids = set()
        for user, empire, address in PLAYERS[:3]:
            with self.subTest(user=user):
                msg = mails[address]
                self.assertEqual(msg["To"].addresses[0].addr_spec, address)
                self.assertEqual(msg["From"].addresses[0].addr_spec, m.ROBOT)
                self.assertEqual(msg["Auto-Submitted"], "auto-generated")
                self.assertRegex(msg["Message-ID"], r"^<turn-1\.\d+\.Orion@games\.example\.org>$")
                ids.add(msg["Message-ID"])
                self.assertIn(empire, msg["Subject"])
                parts = [p.get_content_type() for p in msg.walk()]
                self.assertEqual(parts, ["multipart/mixed", "text/plain", "image/svg+xml"])
                text = m.text_of(msg)
                self.assertIn(f"Your empire {empire} has joined the game.", text)
                self.assertIn("Orders for the next turn are due by 2099-01-01T00:00:00Z", text)
                stored = clients[user].ok("GET", "/api/games/Orion/reports/1")["text"]
                self.assertIn(stored, text)
                for other_user, other, _ in PLAYERS:
                    if other != empire:
                        self.assertNotIn(f"Your empire {other} ", text)
                svg = next(p for p in msg.walk() if p.get_content_type() == "image/svg+xml")
                self.assertEqual(svg.get_filename(), "map-Orion-turn-1.svg")
                self.assertEqual(ET.fromstring(svg.get_content()).tag, "{http://www.w3.org/2000/svg}svg")
        self.assertEqual(len(ids), 3)

        # The next turn, after orders by mail: its own Message-IDs, and a
        # player who turned mail off in between gets none.
        clients["cy"].ok("POST", "/api/me/settings", {"mail_enabled": False})
        self.assertEqual(admin.ok("POST", "/api/games/Orion/turn")["turn"], 2)
        got = m.wait_for("the second turn's mails",
                         lambda: [x for x in self.relay.messages() if "turn-2." in x[1]["Message-ID"]]
                         if len(self.relay.messages()) >= 5 else None)
        time.sleep(1.0)
        self.assertEqual(len(self.relay.messages()), 5)
        self.assertEqual(sorted(r for r, _ in got), ["ann@example.org", "bob@example.org"])
        for _, msg in got:
            self.assertNotIn("has joined", m.text_of(msg))

    def test_a_relay_refusing_then_failing_then_accepting_delivers_each_mail_once(self):
        admin, clients, _ = m.make_game(self.server, "Orion", PLAYERS)
        # Down for everyone first, then ann's address is busy twice more, and
        # bob's is refused for good.
        self.relay.refuse_all = "421 service not available"
        self.relay.script["ann@example.org"] = ["451 mailbox busy", "451 mailbox busy"]
        self.relay.script["bob@example.org"] = ["550 no such user"]
        admin.ok("POST", "/api/games/Orion/turn")
        time.sleep(3)
        self.assertEqual(self.relay.messages(), [])
        self.relay.refuse_all = None
        mails = self.by_recipient(2)
        self.assertEqual(sorted(mails), ["ann@example.org", "cy@example.org"])
        states = {to: state for _, to, state, _ in self.server.queue()}
        self.assertEqual(states, {"ann@example.org": "sent", "bob@example.org": "failed",
                                  "cy@example.org": "sent"})
        notes = [e["text"] for e in admin.ok("GET", "/api/admin/events")["events"] if "given up" in e["text"]]
        self.assertEqual(len(notes), 1, notes)
        self.assertRegex(notes[0], r"^mail turn-1\.\d+\.Orion@games\.example\.org to bob@example\.org given up: .*550")


class RelayLogin(unittest.TestCase):
    def test_the_relay_login_from_the_settings_is_used(self):
        relay = m.Relay(login=("corvanth", "relay-secret"))
        server = m.Server(mail_conf="starttls try\nuser corvanth\npassword relay-secret\n", smtp=relay.address)
        try:
            server.start()
            admin, _, _ = m.make_game(server, "Orion", PLAYERS[:1])
            admin.ok("POST", "/api/games/Orion/turn")
            m.wait_for("the mail", lambda: relay.messages())
            self.assertEqual(relay.logins, [("corvanth", "relay-secret")])
            self.assertEqual([s for _, _, s, _ in server.queue()], ["sent"])
        finally:
            server.close()
            relay.close()


class UnreachableRelay(unittest.TestCase):
    def test_mail_waits_for_a_relay_that_comes_up_later(self):
        port = m.free_port()
        server = m.Server(smtp=f"127.0.0.1:{port}")
        server.start()
        relay = None
        try:
            admin, _, _ = m.make_game(server, "Orion", PLAYERS[:2])
            admin.ok("POST", "/api/games/Orion/turn")
            m.wait_for("a failed try", lambda: any(
                row[0] > 0 for row in server.db().execute("SELECT attempts FROM mail_queue")))
            relay = m.Relay(port=port)
            got = m.wait_for("both mails", lambda: relay.messages() if len(relay.messages()) >= 2 else None)
            time.sleep(1.0)
            self.assertEqual(sorted(r for r, _ in relay.messages()), ["ann@example.org", "bob@example.org"])
            self.assertEqual(len(got), 2)
        finally:
            server.close()
            if relay:
                relay.close()


if __name__ == "__main__":
    unittest.main()
