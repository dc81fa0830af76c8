"""Load benchmark of corvanth-server: simulated players over loopback save
orders and read reports while a large game's turn runs.

    /usr/bin/python3 bench/server_load.py --server PATH [--players 1000]

Every player is in the large game and in one of the small games.  While the
sysop has the large game's turn played, each player keeps saving orders in
its small game and reading its reports of the large game.  Printed: the
requests made and any that failed (a refused connection, a 5xx, or any
status but the expected one), p50/p90/p99/max latency, the time from the
deadline (the sysop's call) to every player's report being readable, and
the host's turn of the same game alone (`corvanth turn` on a copy of the
game with the same orders)."""

import argparse
import concurrent.futures
import json
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "server"))
import server_harness as h  # noqa: E402

BIG = "Andromeda"
SYSOP_PW = "root-pw-of-the-bench"


def options():
    p = argparse.ArgumentParser()
    p.add_argument("--server", required=True)
    p.add_argument("--pages")
    p.add_argument("--bin", help="directory of corvanth and corvanth-orders (default: found from --server)")
    p.add_argument("--players", type=int, default=1000)
    p.add_argument("--small-games", type=int, default=10)
    p.add_argument("--planets", type=int, default=4000)
    p.add_argument("--processes", type=int, default=8)
    p.add_argument("--threads", type=int, default=16, help="client threads per process")
    p.add_argument("--pace", type=float, default=2.0, help="mean seconds between one player's actions")
    p.add_argument("--keep-alive", action="store_true",
                   help="players keep their connections open between actions (default: one per action)")
    p.add_argument("--keep", action="store_true")
    p.add_argument("--out")
    return p.parse_args()


def host_programs(args):
    if args.bin:
        return os.path.join(args.bin, "corvanth"), os.path.join(args.bin, "corvanth-orders")
    here = os.path.dirname(os.path.abspath(args.server))
    def find(name):
        for d in (here, os.path.join(here, ".."), os.path.join(here, "..", "tools")):
            f = os.path.join(d, name)
            if os.access(f, os.X_OK):
                return os.path.normpath(f)
        return shutil.which(name)
    return find("corvanth"), find("corvanth-orders")


def percentile(sorted_values, q):
    if not sorted_values:
        return float("nan")
    i = min(len(sorted_values) - 1, max(0, int(round(q * (len(sorted_values) - 1)))))
    return sorted_values[i]


# --- the simulated players (run in worker processes) ------------------------

def as_player(srv, p):
    """A client with the player's session (made at sign-up)."""
    c = h.Client(srv, p["name"])
    c.cookie, c.csrf = p["cookie"], p["csrf"]
    return c


def worker(port, players, threads, pace, keep_alive, start_at, stop_at, seed, results):
    """Plays `players` (dicts with cookie, csrf, empire, small) until stop_at."""
    import threading

    class S:
        port = 0
    srv = S()
    srv.port = port
    rng = random.Random(seed)
    lat = []
    failures = []
    count = [0]
    lock = threading.Lock()

    def run(mine):
        clients = []
        for p in mine:
            c = as_player(srv, p)
            clients.append((c, p))
        due = [start_at + rng.uniform(0, pace) for _ in clients]
        n = 0
        local_lat, local_fail = [], []
        while True:
            i = min(range(len(due)), key=due.__getitem__)
            now = time.time()
            if due[i] >= stop_at:
                break
            if due[i] > now:
                time.sleep(due[i] - now)
            c, p = clients[i]
            n += 1
            steps = [
                ("PUT", "/api/games/%s/orders" % p["small"],
                 "planets %s\nwrite %s * \"round %d\"\n" % (p["qempire"], p["qempire"], n), (200,)),
                ("GET", "/api/games/%s/reports" % BIG, None, (200,)),
                ("GET", "/api/games/%s/reports/1" % BIG, None, (200,)),
            ]
            for method, path, text, ok in steps:
                t0 = time.perf_counter()
                try:
                    r = c.request(method, path, text=text)
                    status = r.status
                except Exception as e:  # a refused or broken connection
                    status = repr(e)
                dt = time.perf_counter() - t0
                local_lat.append((dt, method + " " + path.split("/", 4)[-1]))
                if status not in ok:
                    local_fail.append("%s %s: %s" % (method, path, status))
            if not keep_alive:
                c.close()  # the player goes idle: its connection ends with the action
            due[i] += rng.expovariate(1.0 / pace)
        with lock:
            lat.extend(local_lat)
            failures.extend(local_fail)
            count[0] += len(local_lat)

    share = [players[i::threads] for i in range(threads)]
    ts = [threading.Thread(target=run, args=(s,)) for s in share if s]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    results.put((lat, failures))


# --- setting up -------------------------------------------------------------

def make_players(srv, args):
    """Signs the players up (in parallel: each hashes a password)."""
    def one(i):
        c = srv.client("player%04d" % i)
        c.signup("password-of-player-%04d" % i)
        d = {"name": c.name, "cookie": c.cookie, "csrf": c.csrf, "empire": "E%04d" % i,
             "small": "Small%d" % (i % args.small_games)}
        d["qempire"] = d["empire"]
        c.close()
        return d
    with concurrent.futures.ThreadPoolExecutor(16) as pool:
        return list(pool.map(one, range(args.players)))


def join_all(srv, players):
    def one(p):
        c = as_player(srv, p)
        for game in (BIG, p["small"]):
            r = c.post("/api/games/%s/join" % game, {"empire": p["empire"]})
            if r.status != 201:
                raise AssertionError("join of %s to %s: %r" % (p["empire"], game, r))
        c.close()
    with concurrent.futures.ThreadPoolExecutor(16) as pool:
        list(pool.map(one, players))


def big_orders(srv, players):
    """Every player's orders of turn 2 of the large game: lists, a map, a
    fleet to a neighbouring planet and a message to the next empire."""
    texts = {}

    def one(k):
        p = players[k]
        c = as_player(srv, p)
        rep = c.get("/api/games/%s/reports/1" % BIG).json()
        home = next(r["homeworld"] for r in rep["records"] if r.get("letter") == "J")
        near = [e["name"] for r in rep["records"] if r.get("letter") == "M" for e in r.get("entries", [])
                if e["name"] != home]
        e = p["empire"]
        text = "planets %s\nfleets %s\nmap %s %s\n" % (e, e, e, home)
        if near:
            text += "send %s %s %s 5\n" % (e, home, near[0])
        text += "write %s %s \"greetings from %s\"\n" % (e, players[(k + 1) % len(players)]["empire"], e)
        r = c.put_orders(BIG, text)
        if r.status != 200:
            raise AssertionError("orders of %s: %r" % (e, r))
        c.close()
        return e, text
    with concurrent.futures.ThreadPoolExecutor(16) as pool:
        for e, text in pool.map(one, range(len(players))):
            texts[e] = text
    return texts


def host_alone(srv, args, texts):
    """The host's turn of the large game alone, on a copy, with the same orders."""
    corvanth, orders_tool = host_programs(args)
    copy = os.path.join(srv.scratch, "host-alone")
    shutil.copytree(srv.data, copy, ignore=shutil.ignore_patterns("corvanth.db*", "outbox"))
    game = os.path.join(copy, "games", BIG) + "/"
    src = os.path.join(copy, "orders.txt")
    with open(src, "w") as f:
        f.write("".join(texts[e] for e in sorted(texts)))
    subprocess.run([orders_tool, "--replace", game, src], check=True, cwd=copy)
    for f in ("report.data",):
        if os.path.exists(game + f):
            os.remove(game + f)
    t0 = time.perf_counter()
    p = subprocess.run([corvanth, "-path", "host/", "-game", BIG, "turn"], cwd=copy, capture_output=True)
    dt = time.perf_counter() - t0
    if p.returncode != 0:
        raise AssertionError("corvanth turn on the copy: %d %s" % (p.returncode, p.stdout[-500:]))
    return dt


def main():
    args = options()
    t_setup = time.time()
    srv = h.Server(args, tag="load")
    try:
        srv.add_user("root", SYSOP_PW, sysop=True)
        srv.start()
        sysop = srv.client("root")
        sysop.login(SYSOP_PW)
        size = int((args.planets * 4) ** 0.5)  # about one planet in four squares
        big = h.small_game(BIG, planets=args.planets, xmin=-size, xmax=size, ymin=-size, ymax=size,
                           maxdist=40, max_players=args.players, early_turn=False)
        r = sysop.post("/api/games", big)
        assert r.status == 201, r
        for i in range(args.small_games):
            r = sysop.post("/api/games", h.small_game("Small%d" % i, planets=400, xmin=-30, xmax=30, ymin=-30,
                                                      ymax=30, max_players=args.players, early_turn=False))
            assert r.status == 201, r
        players = make_players(srv, args)
        join_all(srv, players)
        t0 = time.perf_counter()
        r = sysop.post("/api/games/%s/turn" % BIG)
        assert r.status == 200, r
        print("turn 1 (%d joins): %.2f s" % (len(players), time.perf_counter() - t0))
        texts = big_orders(srv, players)
        print("set up in %.1f s" % (time.time() - t_setup), flush=True)

        # The host's turn alone, on a copy of the game with the same orders.
        srv.stop()
        t_host = host_alone(srv, args, texts)
        srv.start()
        sysop = srv.client("root")
        sysop.login(SYSOP_PW)

        # The load: warm-up, then the deadline, then a while after.
        warm = 3.0
        start_at = time.time() + 1.0
        deadline_at = start_at + warm
        results = multiprocessing.Queue()
        share = [players[i::args.processes] for i in range(args.processes)]
        # The players play on from the warm-up to well after the turn (the
        # host alone tells how long that may be).
        run_for = warm + max(10.0, 20 * t_host) + 5.0
        procs = [multiprocessing.Process(target=worker, args=(srv.port, s, args.threads, args.pace, args.keep_alive, start_at,
                                                               start_at + run_for, 1000 + k, results))
                 for k, s in enumerate(share)]
        for p in procs:
            p.start()
        time.sleep(max(0, deadline_at - time.time()))
        t0 = time.perf_counter()
        r = sysop.post("/api/games/%s/turn" % BIG)
        t_turn = time.perf_counter() - t0
        assert r.status == 200, r
        # Every player's report of the turn is readable.
        def readable(p):
            c = as_player(srv, p)
            s = c.get("/api/games/%s/reports/2" % BIG).status
            c.close()
            return s
        statuses = list(concurrent.futures.ThreadPoolExecutor(16).map(readable, players))
        t_all = time.perf_counter() - t0
        unreadable = sum(1 for s in statuses if s != 200)
        lat, failures = [], []
        for _ in procs:
            l, f = results.get()
            lat += l
            failures += f
        for p in procs:
            p.join()
        kinds = {}
        for dt, kind in lat:
            kinds.setdefault(kind, []).append(dt)
        lat = sorted(dt for dt, _ in lat)
        print()
        print("players                    %d (in %s and %d small games)" % (len(players), BIG, args.small_games))
        print("large game                 %d planets, %d empires" % (args.planets, len(players)))
        print("requests during the load   %d over %.0f s, failed %d" % (len(lat), run_for, len(failures)))
        for f in failures[:10]:
            print("   ", f)
        print("latency p50 %.1f ms  p90 %.1f ms  p99 %.1f ms  max %.1f ms" % (
            1000 * percentile(lat, 0.5), 1000 * percentile(lat, 0.9), 1000 * percentile(lat, 0.99),
            1000 * (lat[-1] if lat else float("nan"))))
        for kind in sorted(kinds):
            v = sorted(kinds[kind])
            print("   %-22s p50 %.1f ms  p99 %.1f ms  (%d)" % (kind, 1000 * percentile(v, 0.5),
                                                           1000 * percentile(v, 0.99), len(v)))
        print("deadline -> turn answered (every part stored)   %.2f s" % t_turn)
        print("deadline -> every report read back (%d players) %.2f s, %d not readable" % (
            len(players), t_all, unreadable))
        print("the host's turn alone (corvanth turn)           %.2f s" % t_host)
        ok = not failures and unreadable == 0
        sys.exit(0 if ok else 1)
    finally:
        srv.cleanup()


if __name__ == "__main__":
    main()
