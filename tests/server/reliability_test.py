"""kill -9 of the server at random moments around a turn: while orders.data
is written, while the host plays the turn, while the report is split and
stored.  After each restart every order the server accepted was carried out
in that turn exactly once, every player has exactly one report of it, and
the game goes on; SQLite's integrity check is clean at the end.

A few rounds by default (seconds); CORVANTH_TEST_EXHAUSTIVE=1 runs many."""

import os
import random
import sqlite3
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import server_harness as h  # noqa: E402

SYSOP_PW = "root-pw-reliability"
PLAYERS = 6
GAME = "Rigel"
TARGETS = ("orders", "running", "splitting", "cleanup")
G = "/api/games/" + GAME


def game_state(srv, sysop):
    r = sysop.get(G)
    assert r.status == 200, r
    return r.json()


def wait_for(pred, timeout, what):
    end = time.time() + timeout
    while time.time() < end:
        v = pred()
        if v:
            return v
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def step_of(srv):
    """The step of its turn that the game was in when the server died."""
    db = sqlite3.connect(os.path.join(srv.data, "corvanth.db"), timeout=10)
    try:
        row = db.execute("SELECT step FROM games WHERE name = ?", (GAME,)).fetchone()
        return row[0] if row else None
    finally:
        db.close()


def kill_while_saving(srv, args, player, turn, delay, c):
    """Saves one player's orders again and again and kills the server
    meanwhile: after the restart the orders are those of the last save that
    was answered, or of a later one."""
    acked = [-1]
    stop = threading.Event()

    def saver():
        k = 0
        while not stop.is_set():
            text = "planets %s\nwrite %s * \"r%d-p0\"\n# save %d\n" % (player.empire, player.empire, turn, k)
            try:
                if player.put_orders(GAME, text).status == 200:
                    acked[0] = k
            except Exception:
                return
            k += 1

    t = threading.Thread(target=saver)
    t.start()
    time.sleep(delay)
    srv.kill9()
    stop.set()
    t.join(30)
    sysop = restart(srv, args)
    player.close()
    player.cookie = player.csrf = None
    player.login(player.password)
    text = player.get(G + "/orders").json().get("text", "")
    saved = int(text.rsplit("# save ", 1)[1]) if "# save " in text else -1
    c.check(saved >= acked[0], "orders answered as saved (%d) survive the kill: found %d" % (acked[0], saved))
    return sysop


def restart(srv, args):
    srv.start()
    sysop = srv.client("root")
    sysop.login(SYSOP_PW)
    return sysop


def players_login(srv, players):
    for p in players:
        p.close()
        p.cookie = p.csrf = None
        p.login(p.password)


def save_round_orders(players, turn, c):
    """Each player's orders of the turn: a message to all that names the
    turn and the player, so the reports show which orders ran."""
    accepted = {}
    for i, p in enumerate(players):
        token = "r%d-p%d" % (turn, i)
        r = p.put_orders(GAME, "planets %s\nwrite %s * \"%s\"\n" % (p.empire, p.empire, token))
        c.equal(r.status, 200, "orders of %s for turn %d" % (p.empire, turn))
        if r.status == 200:
            accepted[p.empire] = token
    return accepted


def play_killed(srv, args, sysop, turn, delay, c, target=None):
    """Asks for the turn and kills the server `delay` seconds later; then
    starts it again and waits until the turn is played."""
    answer = {}

    def ask():
        try:
            answer["status"] = sysop.post(G + "/turn").status
        except Exception as e:  # the connection dies with the server
            answer["error"] = repr(e)

    t = threading.Thread(target=ask)
    t.start()
    if target:
        # Watches the game's step in the database and kills in it.
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(srv.data, "corvanth.db"), uri=True, timeout=10)
        end = time.time() + 10
        while time.time() < end and t.is_alive():
            try:
                row = db.execute("SELECT step FROM games WHERE name = ?", (GAME,)).fetchone()
            except sqlite3.OperationalError:
                continue
            if row and row[0] == target:
                break
        db.close()
        if delay:
            time.sleep(delay)
    else:
        time.sleep(delay)
    srv.kill9()
    t.join(30)
    answer["step"] = step_of(srv)
    sysop = restart(srv, args)

    def played():
        g = game_state(srv, sysop)
        return g if g["turn"] >= turn and g.get("step", "idle") == "idle" else None

    try:
        g = wait_for(played, 8, "turn %d after the restart" % turn)
    except AssertionError:
        g = game_state(srv, sysop)
        if g["turn"] == turn - 1 and g.get("step", "idle") == "idle":
            # Killed before the turn began: it is asked for again.
            r = sysop.post(G + "/turn")
            c.equal(r.status, 200, "turn %d asked again" % turn)
            g = game_state(srv, sysop)
        else:
            raise
    c.equal(g["turn"], turn, "the game's turn after the kill at %.3f s" % delay)
    c.check(g["state"] in ("running", "open"), "the game goes on after turn %d: %s %s" % (
        turn, g["state"], g.get("problem")))
    return sysop, answer


def check_round(players, turn, accepted, c, when):
    for p in players:
        r = p.get(G + "/reports")
        c.equal(r.status, 200, "%s's reports" % p.empire)
        turns = r.json().get("turns", [])
        c.equal(turns.count(turn), 1, "%s has one report of turn %d (%s)" % (p.empire, turn, when))
        r = p.get(G + "/reports/%d" % turn)
        if not c.equal(r.status, 200, "%s's report of turn %d" % (p.empire, turn)):
            continue
        texts = [rec.get("text") for rec in r.json()["records"] if rec.get("letter") == "W"]
        for sender, token in accepted.items():
            if sender == p.empire:
                continue
            c.equal(texts.count(token), 1, "%s got %s's order of turn %d once (%s)" % (p.empire, sender, turn, when))
        stray = [t for t in texts if not t.startswith("r%d-" % turn)]
        c.check(not stray, "%s's report of turn %d holds orders of another turn: %r" % (p.empire, turn, stray))
        r = p.get(G + "/orders")
        c.check(r.status == 200 and r.json().get("text", "") == "",
                "%s's orders are for the coming turn only: %r" % (p.empire, r))


def main():
    args = h.arguments()
    c = h.Checks()
    exhaustive = os.environ.get("CORVANTH_TEST_EXHAUSTIVE") == "1"
    rounds = 40 if exhaustive else 6
    seed = int(os.environ.get("CORVANTH_TEST_SEED", str(int(time.time()))))
    rng = random.Random(seed)
    print("seed", seed, "rounds", rounds, flush=True)
    with h.Server(args, tag="reliability") as srv:
        srv.add_user("root", SYSOP_PW, sysop=True)
        srv.start()
        sysop = srv.client("root")
        sysop.login(SYSOP_PW)
        players = []
        for i in range(PLAYERS):
            p = srv.client("player%d" % i)
            p.password = "pw-of-player-%d" % i
            p.empire = "Emp%d" % i
            p.signup(p.password)
            players.append(p)
        # A game big enough that each step of a turn takes a moment; its
        # first deadline is near, the later ones far.
        deadline = time.time() + 5
        start = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(deadline))
        body = h.small_game(GAME, planets=600, xmin=-60, xmax=60, ymin=-60, ymax=60, maxdist=40,
                            schedule={"every_hours": 24, "start": start})
        r = sysop.post("/api/games", body)
        c.equal(r.status, 201, "create the game: %r" % r)
        for p in players:
            c.equal(p.post(G + "/join", {"empire": p.empire}).status, 201, "join of " + p.empire)
        if time.time() > deadline - 0.5:
            # A machine so busy that the joins came late: the first turn is
            # then asked for like the others, not met at its deadline.
            print("the joins took until the deadline; turn 1 is asked for", flush=True)
            c.equal(sysop.post(G + "/turn").status, 200, "turn 1 asked for")

        # Turn 1 at its deadline: killed around it.
        time.sleep(max(0, deadline - time.time() - 0.3 + rng.uniform(0, 1.6)))
        srv.kill9()
        sysop = restart(srv, args)
        players_login(srv, players)
        g = wait_for(lambda: (lambda g: g if g["turn"] >= 1 and g.get("step") == "idle" else None)(
            game_state(srv, sysop)), 15, "turn 1 at its deadline")
        c.equal(g["turn"], 1, "turn 1 played at its deadline")
        for p in players:
            r = p.get(G + "/reports")
            c.equal(r.json().get("turns", []).count(1), 1, "%s has one report of turn 1" % p.empire)

        # A turn unharmed, to learn how long one takes.
        accepted = save_round_orders(players, 2, c)
        t0 = time.time()
        c.equal(sysop.post(G + "/turn").status, 200, "turn 2")
        span = time.time() - t0
        print("one turn takes %.3f s" % span, flush=True)
        check_round(players, 2, accepted, c, "not killed")

        turn = 2
        steps = {}
        for k in range(rounds):
            turn += 1
            if k % 2 == 0:
                sysop = kill_while_saving(srv, args, players[0], turn, rng.uniform(0.05, 0.4), c)
            accepted = save_round_orders(players, turn, c)
            # Every other kill comes in a chosen step of the turn (a moment
            # into it); the others at moments spread over the whole turn.
            target = TARGETS[(k // 2) % len(TARGETS)] if k % 2 == 0 else None
            if target:
                delay = rng.choice((0, rng.uniform(0, 0.01)))
            else:
                delay = span * 1.3 * (k + rng.random()) / rounds
            sysop, answer = play_killed(srv, args, sysop, turn, delay, c, target)
            steps[answer.get("step")] = steps.get(answer.get("step"), 0) + 1
            players_login(srv, players)
            check_round(players, turn, accepted, c, "killed at %.3f s%s" % (
                delay, " into the %s step" % target if target else ""))
            if answer.get("status") not in (None, 200):
                c.check(False, "the turn's answer before the kill: %r" % answer)

        print("killed in the steps of a turn:", steps, flush=True)
        if exhaustive:
            for step in TARGETS:
                c.check(step in steps, "a kill while the turn was in its %s step" % step)
        # The game goes on: one more turn, unharmed.
        turn += 1
        accepted = save_round_orders(players, turn, c)
        c.equal(sysop.post(G + "/turn").status, 200, "the turn after the kills")
        check_round(players, turn, accepted, c, "after the kills")
        for p in players:
            p.close()
        sysop.close()
        srv.stop()
        game_dir = os.path.join(srv.data, "games", GAME)
        if os.path.isdir(game_dir):
            c.check(not os.path.exists(os.path.join(game_dir, "report.data")), "report.data is removed")
            orders = os.path.join(game_dir, "orders.data")
            c.check(not os.path.exists(orders) or os.path.getsize(orders) == 8, "orders.data is emptied")
        db = sqlite3.connect(os.path.join(srv.data, "corvanth.db"))
        c.equal(db.execute("PRAGMA integrity_check").fetchone()[0], "ok", "integrity check")
        c.equal(db.execute("PRAGMA foreign_key_check").fetchall(), [], "foreign keys")
        db.close()
    c.finish("reliability (seed %d)" % seed)


if __name__ == "__main__":
    main()
