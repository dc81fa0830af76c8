"""The server's security, over real HTTP: who may call which endpoint, CSRF,
static files kept inside their folder, the login rate limit, request size
limits, and no password or session token in the database in clear."""

import os
import shutil
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import server_harness as h  # noqa: E402

ROLES = ("anon", "other", "sysop", "player")  # the order each row is tried in
PASSWORDS = {"player": "alice-secret-pw-1", "other": "bob-secret-pw-22", "sysop": "root-secret-pw-333",
             "carol": "carol-secret-pw-4444"}
NAMES = {"player": "alice", "other": "bob", "sysop": "root"}
G = "/api/games/Vega"


def same_password(role):
    pw = PASSWORDS.get(role, "no-password-at-all")
    return {"old": pw, "new": pw}


def own_empire(role):
    return {"empire": "Beta-" + role}


# (method, path, body, {role: status}).  "player" plays Vega as Alpha and has
# the report of turn 1; "other" is a player outside Vega; Lyra's sign-up is
# closed.  A body that is a function is made for each role.  Rows that change
# something run after the rows that only look, in the order given.
TABLE = [
    ("GET", "/api/me", None, dict(anon=401, other=200, sysop=200, player=200)),
    ("GET", "/api/games", None, dict(anon=200, other=200, sysop=200, player=200)),
    ("GET", G, None, dict(anon=200, other=200, sysop=200, player=200)),
    ("GET", "/api/games/Nowhere", None, dict(anon=404, other=404, sysop=404, player=404)),
    ("GET", "/api/games/Nowhere/orders", None, dict(anon=401, other=404, sysop=404, player=404)),
    ("GET", G + "/orders", None, dict(anon=401, other=404, sysop=404, player=200)),
    ("GET", G + "/reports", None, dict(anon=401, other=404, sysop=404, player=200)),
    ("GET", G + "/reports/1", None, dict(anon=401, other=404, sysop=404, player=200)),
    ("GET", G + "/reports/1/map.svg", None, dict(anon=401, other=404, sysop=404, player=200)),
    ("GET", G + "/reports/7", None, dict(anon=401, other=404, sysop=404, player=404)),
    ("GET", G + "/standings", None, dict(anon=200, other=200, sysop=200, player=200)),
    ("GET", G + "/mail-password", None, dict(anon=401, other=404, sysop=404, player=200)),
    ("GET", G + "/admin/status", None, dict(anon=401, other=403, sysop=200, player=403)),
    ("GET", G + "/admin/check", None, dict(anon=401, other=403, sysop=200, player=403)),
    ("GET", G + "/admin/history", None, dict(anon=401, other=403, sysop=200, player=403)),
    ("GET", "/api/admin/events", None, dict(anon=401, other=403, sysop=200, player=403)),
    ("GET", "/api/no-such-thing", None, dict(anon=404, other=404, sysop=404, player=404)),
    ("PUT", G + "/orders", "planets Alpha\n", dict(anon=401, other=404, sysop=404, player=200)),
    ("POST", G + "/messages", {"to": "*", "text": "hello"}, dict(anon=401, other=404, sysop=404, player=201)),
    ("POST", "/api/games/Lyra/join", {"empire": "Zed"}, dict(anon=401, other=409, sysop=409, player=409)),
    ("POST", G + "/join", own_empire, dict(anon=401, other=201, sysop=201, player=409)),
    ("POST", "/api/games", h.small_game("Orion"), dict(anon=401, other=403, sysop=201, player=403)),
    ("POST", G + "/pause", None, dict(anon=401, other=403, sysop=200, player=403)),
    ("POST", G + "/resume", None, dict(anon=401, other=403, sysop=200, player=403)),
    ("POST", G + "/admin/recover", None, dict(anon=401, other=403, sysop=200, player=403)),
    ("POST", G + "/admin/rollback", {"turn": 1}, dict(anon=401, other=403, sysop=422, player=403)),
    ("POST", "/api/me/settings", {"mail_enabled": False, "email": ""}, dict(anon=401, other=200, sysop=200, player=200)),
    ("POST", "/api/me/password", {"old": "not-my-password", "new": "a-new-password-1"},
     dict(anon=401, other=403, sysop=403, player=403)),
    ("POST", "/api/me/password", same_password, dict(anon=401, other=204, sysop=204, player=204)),
    ("POST", "/api/setup", {"token": "not-the-token", "name": "mallory", "password": "mallory-pw-1234"},
     dict(anon=403, other=403, sysop=403, player=403)),
    ("POST", G + "/turn", None, dict(anon=401, other=403, sysop=200, player=403)),
    ("POST", G + "/resign", None, dict(anon=401, other=200, sysop=200, player=200)),
    ("POST", "/api/signup", {"name": "ALICE", "password": "some-password-1"}, dict(anon=409, other=409, sysop=409, player=409)),
    ("POST", "/api/login", {"name": "carol", "password": "not-carols-password"},
     dict(anon=401, other=401, sysop=401, player=401)),
    ("POST", "/api/logout", None, dict(anon=401, other=204, sysop=204, player=204)),
    ("GET", "/api/me", None, dict(anon=401, other=401, sysop=401, player=401)),
]


def call(client, method, path, body, role):
    if callable(body):
        body = body(role)
    if method == "PUT":
        return client.request(method, path, text=body)
    return client.request(method, path, json_body=body)


def fixture(srv, c):
    clients = {"anon": srv.client()}
    for role in ("player", "other", "sysop"):
        clients[role] = srv.client(NAMES[role])
    clients["sysop"].login(PASSWORDS["sysop"])
    clients["player"].signup(PASSWORDS["player"])
    clients["other"].signup(PASSWORDS["other"])
    s = clients["sysop"]
    c.equal(s.post("/api/games", h.small_game("Vega")).status, 201, "create Vega")
    c.equal(s.post("/api/games", h.small_game("Lyra", signup="closed")).status, 201, "create Lyra")
    c.equal(clients["player"].post(G + "/join", {"empire": "Alpha"}).status, 201, "Alpha joins")
    # carol stays in the game after the table's rows (alice resigns there).
    clients["carol"] = srv.client("carol")
    clients["carol"].signup(PASSWORDS["carol"])
    c.equal(clients["carol"].post(G + "/join", {"empire": "Gamma"}).status, 201, "Gamma joins")
    r = s.post(G + "/turn")
    c.equal(r.status, 200, "turn 1 of Vega")
    return clients


def check_table(clients, c):
    for method, path, body, want in TABLE:
        for role in ROLES:
            r = call(clients[role], method, path, body, role)
            c.equal(r.status, want[role], "%s %s as %s (%r)" % (method, path, role, r.body[:120]))
            if path.startswith("/api/") and r.status >= 400:
                j = r.json()
                c.check(isinstance(j, dict) and isinstance(j.get("error"), str),
                        "%s %s as %s: a JSON error with a message, got %r" % (method, path, role, r.body[:120]))


def check_cookie(clients, c):
    r = srv_login(clients["player"])
    cookie = r.header("Set-Cookie") or ""
    parts = [p.strip().lower() for p in cookie.split(";")]
    for attr in ("httponly", "samesite=strict", "path=/"):
        c.check(attr in parts, "the session cookie has %s: %r" % (attr, cookie))


def srv_login(client):
    return client.login(PASSWORDS[[k for k, v in NAMES.items() if v == client.name][0]])


def check_csrf(srv, clients, c):
    alice, bob = clients["player"], clients["other"]
    path = G + "/orders"
    tries = [
        ("no token", {}),
        ("a wrong token", {"X-CSRF-Token": "0" * 43}),
        ("another session's token", {"X-CSRF-Token": bob.csrf}),
        ("an empty token", {"X-CSRF-Token": ""}),
    ]
    for what, headers in tries:
        r = alice.request("PUT", path, text="fleets Alpha\n", headers=headers, csrf=False)
        c.equal(r.status, 403, "orders saved with " + what)
        r = alice.request("POST", "/api/logout", headers=headers, csrf=False)
        c.equal(r.status, 403, "logout with " + what)
    # None of the refused saves changed the orders.
    r = alice.get(path)
    c.check(r.status == 200 and "fleets" not in r.json().get("text", ""), "refused saves left the orders: %r" % r)
    # The token as a query parameter or form field does not count.
    r = alice.request("POST", "/api/me/settings?csrf_token=" + alice.csrf, json_body={"mail_enabled": True},
                      csrf=False)
    c.equal(r.status, 403, "the token in the query string")


def check_static(srv, c, pages_copy):
    outside = os.path.join(os.path.dirname(pages_copy), "secret.txt")
    probes = [
        "/../secret.txt",
        "/%2e%2e/secret.txt",
        "/%2E%2E/secret.txt",
        "/..%2fsecret.txt",
        "/%2e%2e%2fsecret.txt",
        "/style.css/../../secret.txt",
        "/./../secret.txt",
        "/..%5csecret.txt",
        "/%252e%252e/secret.txt",
        "//" + outside.lstrip("/"),
        "/" + outside,
        "/%2f" + outside.lstrip("/").replace("/", "%2f"),
        "/link-file.txt",
        "/link-dir/secret.txt",
        "/vendor/../../../../" + outside.lstrip("/"),
        "/vendor/%2e%2e/%2e%2e/%2e%2e/%2e%2e" + outside,
        "/.hidden",
    ]
    anon = srv.client()
    for p in probes:
        r = anon.raw("GET", p)
        c.check(r.status in (400, 403, 404), "GET %s: status %d" % (p, r.status))
        c.check(b"top secret" not in r.body, "GET %s gave the file outside the pages" % p)
        anon.close()
    for p, kind in (("/", "text/html"), ("/style.css", "text/css"), ("/common.js", "javascript"),
                    ("/game.html", "text/html")):
        r = anon.raw("GET", p)
        c.check(r.status == 200 and kind in (r.header("Content-Type") or ""), "GET %s: %r" % (p, r))


def check_sizes(clients, c):
    alice = clients["carol"]
    limit = 1024 * 1024
    r = alice.put_orders("Vega", b"#" * (limit + 1))
    c.equal(r.status, 413, "orders one byte over 1 MiB")
    r = alice.request("POST", "/api/signup", text=b'{"name":"' + b"x" * (2 * limit) + b'"}',
                      headers={"Content-Type": "application/json"})
    c.equal(r.status, 413, "a sign-up of 2 MiB")
    under = ("planets Gamma\n" + "# " + "x" * 1000 + "\n") * 900  # a little under 1 MiB
    r = alice.put_orders("Vega", under)
    c.check(r.status in (200, 422), "orders under 1 MiB are read, not refused for size: %d" % r.status)


def check_own_empire(clients, c):
    """Orders speak for the caller's own empire only: the host believes any
    name it is given."""
    carol = clients["carol"]
    for text, line in (("planets Alpha\n", 1), ("planets Gamma\nsend Alpha Aa Bb 5\n", 2),
                       ("planets Gamma\nwrite Beta-other * \"as another\"\n", 2),
                       ("join 99 Delta\n", 1), ("resign Alpha\n", 1)):
        r = carol.put_orders("Vega", text)
        j = r.json() or {}
        lines = [e.get("line") for e in j.get("errors", [])]
        c.check(r.status == 422 and lines == [line], "orders %r: want 422 at line %d, got %r" % (text, line, r))
    r = carol.post(G + "/messages", {"to": "*", "text": "x\" ; resign Alpha"})
    c.check(r.status == 201 and all("resign" not in o.get("kind", "") for o in r.json().get("orders", [])),
            "a message cannot smuggle an order: %r" % r)


def check_hostile(clients, c):
    """Names and texts that are markup, quotes or not UTF-8 come back as
    valid JSON, byte for byte where they are valid text."""
    alice = clients["carol"]
    text = 'write Gamma * "<script>alert(1)</script> \\"q\\" \'x\' \xff\xfe"\n'.encode("latin-1")
    r = alice.put_orders("Vega", text)
    c.check(r.status in (200, 422), "hostile orders: %r" % r)
    r = alice.get(G + "/orders")
    c.check(r.status == 200 and r.json() is not None, "orders with invalid UTF-8 read back as JSON: %r" % r)
    r = alice.post("/api/signup", {"name": "<script>x</script>", "password": "p4ssword-long"})
    c.check(r.status in (201, 400, 422), "a hostile name: %r" % r)
    if r.status == 201:
        c.equal(r.json()["user"]["name"], "<script>x</script>", "the hostile name comes back as it was")
    r = alice.raw("POST", "/api/signup", b'{"name":"\xff\xfe","password":"p4ssword-long"}',
                  {"Content-Type": "application/json"})
    c.check(r.status in (400, 422) and r.json() is not None, "a name that is not UTF-8: %r" % r)
    alice.close()


def check_rate_limit(srv, clients, c):
    bad = srv.client("alice")
    statuses = [bad.post("/api/login", {"name": "alice", "password": "wrong-%d" % i}).status for i in range(40)]
    c.check(statuses[0] == 401, "the first wrong password: %r" % statuses[:3])
    c.check(429 in statuses, "forty wrong passwords in a row are stopped: %r" % statuses)
    if 429 in statuses:
        first = statuses.index(429)
        c.check(all(s == 429 for s in statuses[first:]), "once stopped, stopped: %r" % statuses)
        r = bad.post("/api/login", {"name": "alice", "password": PASSWORDS["player"]})
        c.equal(r.status, 429, "the right password while stopped")
    # Another account is not locked out by alice's attacker.
    r = srv.client("bob").post("/api/login", {"name": "bob", "password": PASSWORDS["other"]})
    c.equal(r.status, 200, "bob logs in while alice is stopped")


def check_database(srv, clients, c):
    secrets = list(PASSWORDS.values())
    tokens = [cl.cookie for cl in clients.values() if cl.cookie]
    c.check(len(tokens) >= 3, "the clients hold session tokens")
    # The files themselves, the write-ahead log included.
    for name in os.listdir(srv.data):
        if not name.startswith("corvanth.db"):
            continue
        with open(os.path.join(srv.data, name), "rb") as f:
            raw = f.read()
        for s in secrets + tokens:
            c.check(s.encode() not in raw, "%s holds %s in clear" % (name, s[:6] + "..."))
    db = sqlite3.connect(os.path.join(srv.data, "corvanth.db"))
    db.text_factory = bytes  # player texts need not be UTF-8
    cells = []
    for (table,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'"):
        table = table.decode()
        for row in db.execute('SELECT * FROM "%s"' % table.replace('"', '""')):
            cells += [str(v) if not isinstance(v, bytes) else v.decode("latin-1") for v in row if v is not None]
    for s in secrets + tokens:
        c.check(not any(s in v for v in cells), "a table holds %s in clear" % (s[:6] + "..."))
    c.equal(db.execute("PRAGMA integrity_check").fetchone()[0], b"ok", "integrity check")
    db.close()


def main():
    args = h.arguments()
    c = h.Checks()
    scratch_pages = None
    # The pages are served from a copy beside a file that must stay unread,
    # with links inside them that point out.
    with h.Server(args, tag="security") as srv:
        scratch_pages = os.path.join(srv.scratch, "pages")
        shutil.copytree(args.pages, scratch_pages)
        with open(os.path.join(srv.scratch, "secret.txt"), "w") as f:
            f.write("top secret\n")
        os.symlink(os.path.join(srv.scratch, "secret.txt"), os.path.join(scratch_pages, "link-file.txt"))
        os.symlink(srv.scratch, os.path.join(scratch_pages, "link-dir"))
        with open(os.path.join(scratch_pages, ".hidden"), "w") as f:
            f.write("top secret\n")
        args.pages = scratch_pages
        srv.add_user("root", PASSWORDS["sysop"], sysop=True)
        srv.start()
        clients = fixture(srv, c)
        check_table(clients, c)
        # The table's password change and resign left every client logged in.
        for role in ("player", "other", "sysop"):
            srv_login(clients[role])
        check_cookie(clients, c)
        check_csrf(srv, clients, c)
        check_static(srv, c, scratch_pages)
        check_sizes(clients, c)
        check_own_empire(clients, c)
        check_hostile(clients, c)
        check_database(srv, clients, c)
        check_rate_limit(srv, clients, c)
        root = clients["sysop"]
        token = root.cookie
        c.equal(root.post("/api/logout").status, 204, "logout")
        root.cookie = token
        c.equal(root.get("/api/me").status, 401, "the session's token after logout")
    c.finish("security")


if __name__ == "__main__":
    main()
