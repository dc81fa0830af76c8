"""kill -9 around mail: the server in the middle of a delivery batch, and
mail-in while it writes orders.  After a restart (or the MTA's next try)
every player gets the turn's report, each mail at most once more (the one
the relay was taking, under the same Message-ID), and every acknowledged
order is in the next turn."""

import collections
import os
import email.policy
import random
import subprocess
import sys
import threading
import time
import unittest

import mail_support as m

try:
    import aiosmtpd  # noqa: F401
except ImportError:
    print("python3-aiosmtpd is not installed: skipped")
    sys.exit(77)

EMPIRES = ["Vega", "Sol", "Nova", "Rigel", "Deneb", "Altair", "Mira", "Spica", "Castor", "Pollux"]
PLAYERS = [(e.lower(), e, e.lower() + "@example.org") for e in EMPIRES]
SEED = int(os.environ.get("CORVANTH_CRASH_SEED", time.time()))


def integrity(server):
    with server.db() as c:
        return c.execute("PRAGMA integrity_check").fetchone()[0]


class DeliveryCrash(unittest.TestCase):
    def check_every_player_got_the_report_once(self, server, relay):
        m.wait_for("a report for every player",
                   lambda: {r for r, _ in relay.messages()} == {a for _, _, a in PLAYERS}, seconds=60)
        time.sleep(1.5)
        copies = collections.defaultdict(list)
        for to, msg in relay.messages():
            copies[to].append(msg["Message-ID"])
        for to, ids in copies.items():
            self.assertEqual(len(set(ids)), 1, (to, ids))
            self.assertRegex(ids[0], r"^<turn-1\.\d+\.Orion@games\.example\.org>$")
        duplicates = sum(len(ids) - 1 for ids in copies.values())
        self.assertLessEqual(duplicates, 1, f"seed {SEED}: {dict(copies)}")
        self.assertEqual({state for _, _, state, _ in server.queue()}, {"sent"})
        self.assertEqual(len(server.queue()), len(PLAYERS))
        self.assertEqual(integrity(server), "ok")

    def test_kill_in_the_middle_of_a_delivery_batch(self):
        rng = random.Random(SEED)
        relay = m.Relay(delay=0.15)
        server = m.Server(smtp=relay.address)
        try:
            server.start()
            admin, _, _ = m.make_game(server, "Orion", PLAYERS)
            admin.ok("POST", "/api/games/Orion/turn")
            cut = rng.randint(2, len(PLAYERS) - 3)
            m.wait_for(f"{cut} mails", lambda: len(relay.messages()) >= cut)
            server.kill()
            self.assertLess(len(relay.messages()), len(PLAYERS), "the batch was over before the kill")
            server.start()
            self.check_every_player_got_the_report_once(server, relay)
        finally:
            server.close()
            relay.close()

    def test_kill_while_the_turn_is_played_and_its_mail_queued(self):
        rng = random.Random(SEED + 1)
        relay = m.Relay()
        server = m.Server(smtp=relay.address)
        try:
            server.start()
            admin, _, _ = m.make_game(server, "Orion", PLAYERS)
            def play():
                try:
                    admin.call("POST", "/api/games/Orion/turn")
                except OSError:
                    pass  # the server was killed under the request
            turn = threading.Thread(target=play)
            turn.start()

            def started():
                with server.db() as c:
                    step, played = c.execute("SELECT step, turn FROM games WHERE name = 'Orion'").fetchone()
                return step != "idle" or played == 1
            m.wait_for("the turn to start", started, seconds=60)
            time.sleep(rng.uniform(0, 0.15))
            server.kill()
            turn.join()
            server.start()
            m.wait_for("the turn to be played", lambda: admin.ok("GET", "/api/games/Orion")["turn"] == 1,
                       seconds=60)
            self.check_every_player_got_the_report_once(server, relay)
        finally:
            server.close()
            relay.close()


class MailInCrash(unittest.TestCase):
    def test_kill_mail_in_while_it_writes_orders(self):
        rng = random.Random(SEED)
        server = m.Server()
        try:
            server.start()
            admin, clients, pw = m.make_game(server, "Orion", PLAYERS)
            admin.ok("POST", "/api/games/Orion/turn")  # the joins
            # Each player writes to the next one, by mail; every mail-in run
            # but the MTA's last try may be killed at any moment.
            mails = {}
            for i, (user, empire, address) in enumerate(PLAYERS):
                to = PLAYERS[(i + 1) % len(PLAYERS)][1]
                msg = email.message.EmailMessage()
                msg["From"] = address
                msg["To"] = m.ROBOT
                msg["Subject"] = "orders"
                msg["Message-ID"] = f"<crash-{i}@example.org>"
                msg.set_content(f"game Orion\nempire {empire}\npassword {pw[user]}\n"
                                f"write {empire} {to} \"token {i} from {empire}\"\n")
                mails[user] = (bytes(msg), to, f"token {i} from {empire}")
            killed = 0
            for user, (raw, _, _) in mails.items():
                for attempt in range(6):
                    p = subprocess.Popen(server.args("mail-in"), stdin=subprocess.PIPE,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    p.stdin.write(raw)
                    p.stdin.close()
                    if attempt < 5:
                        time.sleep(rng.uniform(0, 0.014))
                        p.kill()
                    rc = p.wait()
                    if rc == 0:
                        break
                    killed += 1
                self.assertEqual(rc, 0)
            acks = collections.Counter()
            for _, _, _, content in server.queue():
                reply = email.message_from_bytes(content, policy=email.policy.default)
                if reply["In-Reply-To"]:
                    acks[reply["In-Reply-To"]] += 1
                    self.assertIn("accepted", m.text_of(reply))
            self.assertEqual(acks, collections.Counter(f"<crash-{i}@example.org>" for i in range(len(PLAYERS))))
            self.assertEqual(integrity(server), "ok")
            for user, (_, _, token) in mails.items():
                saved = clients[user].ok("GET", "/api/games/Orion/orders")
                self.assertEqual(saved["turn"], 2)
                self.assertIn(token, saved["text"])
            self.assertEqual(admin.ok("POST", "/api/games/Orion/turn")["turn"], 2, server.read_log())
            empire_user = {e: u for u, e, _ in PLAYERS}
            for user, (_, to, token) in mails.items():
                with self.subTest(user=user):
                    report = clients[empire_user[to]].ok("GET", "/api/games/Orion/reports/2")["text"]
                    self.assertIn(token, report, f"seed {SEED}, {killed} runs killed\n" + server.read_log())
        finally:
            server.close()


class MaildirCrash(unittest.TestCase):
    def test_kill_while_the_server_reads_a_maildir(self):
        rng = random.Random(SEED + 2)
        server = m.Server()
        maildir = os.path.join(server.root, "Maildir")
        for sub in ("new", "cur", "tmp"):
            os.makedirs(os.path.join(maildir, sub))
        try:
            server.start()
            _, clients, pw = m.make_game(server, "Orion", PLAYERS)
            server.stop()
            server.maildir = maildir
            for i, (user, empire, address) in enumerate(PLAYERS):
                msg = email.message.EmailMessage()
                msg["From"] = address
                msg["Message-ID"] = f"<maildir-{i}@example.org>"
                msg.set_content(f"game Orion\nempire {empire}\npassword {pw[user]}\nplanets {empire}\n")
                with open(os.path.join(maildir, "new", f"1700000{i:03}.M{i}.host"), "wb") as f:
                    f.write(bytes(msg))
            server.start()
            time.sleep(rng.uniform(0, 0.1))
            server.kill()
            server.start()
            m.wait_for("every mail read", lambda: len(os.listdir(os.path.join(maildir, "cur"))) == len(PLAYERS))
            answers = collections.Counter(
                email.message_from_bytes(c, policy=email.policy.default)["In-Reply-To"]
                for _, _, _, c in server.queue())
            self.assertEqual(answers, collections.Counter(f"<maildir-{i}@example.org>" for i in range(len(PLAYERS))))
            for user, empire, _ in PLAYERS:
                self.assertEqual(clients[user].ok("GET", "/api/games/Orion/orders")["text"], f"planets {empire}\n")
        finally:
            server.close()


if __name__ == "__main__":
    unittest.main()
