"""Starts corvanth-server in a scratch data directory and talks to it over
real HTTP (http.client), for the server's Python tests and its load
benchmark.

A test is started with the server's path and, optionally, the pages and the
host programs' directory:

    python3 some_test.py --server PATH [--pages DIR] [--bin DIR] [--keep]
"""

import argparse
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77  # ctest's SKIP_RETURN_CODE for the Python tests


def arguments(extra=None):
    p = argparse.ArgumentParser()
    p.add_argument("--server", required=True, help="the corvanth-server program")
    p.add_argument("--pages", help="the pages directory (server/pages)")
    p.add_argument("--bin", help="directory of the host programs")
    p.add_argument("--keep", action="store_true", help="keep the scratch directory")
    p.add_argument("--out", help="directory for screenshots and logs")
    if extra:
        extra(p)
    return p.parse_args()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        try:
            return json.loads(self.body.decode("utf-8")) if self.body else {}
        except (UnicodeDecodeError, ValueError):
            return None

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    def __repr__(self):
        return "<%d %r>" % (self.status, self.body[:200])


class Client:
    """One browser's worth of state: the session cookie and the CSRF token."""

    def __init__(self, server, name=None):
        self.server = server
        self.name = name
        self.cookie = None
        self.csrf = None
        self.conn = None

    def _connection(self):
        if self.conn is None:
            self.conn = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=120)
        return self.conn

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None

    def raw(self, method, path, body=None, headers=None):
        """Sends a request as given (no cookie or token added)."""
        for attempt in (0, 1):
            conn = self._connection()
            try:
                conn.request(method, path, body=body, headers=headers or {})
                r = conn.getresponse()
                data = r.read()
                if r.getheader("Connection", "").lower() == "close":
                    self.close()
                return Response(r.status, r.getheaders(), data)
            except (http.client.RemoteDisconnected, BrokenPipeError, ConnectionResetError):
                # A kept-alive connection the server closed: once more, afresh.
                self.close()
                if attempt:
                    raise

    def request(self, method, path, json_body=None, text=None, headers=None, csrf=True, cookie=True):
        h = dict(headers or {})
        body = None
        if json_body is not None:
            body = json.dumps(json_body).encode("utf-8")
            h.setdefault("Content-Type", "application/json")
        elif text is not None:
            body = text if isinstance(text, bytes) else text.encode("utf-8")
            h.setdefault("Content-Type", "text/plain; charset=utf-8")
        if cookie and self.cookie:
            h["Cookie"] = "corvanth_session=" + self.cookie
        if csrf and self.csrf and method not in ("GET", "HEAD"):
            h["X-CSRF-Token"] = self.csrf
        r = self.raw(method, path, body, h)
        for k, v in r.headers:
            if k.lower() == "set-cookie" and v.startswith("corvanth_session="):
                value = v.split(";", 1)[0].split("=", 1)[1]
                self.cookie = value or None
        j = r.json()
        if isinstance(j, dict) and isinstance(j.get("csrf_token"), str):
            self.csrf = j["csrf_token"]
        return r

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def post(self, path, body=None, **kw):
        return self.request("POST", path, json_body=body, **kw)

    def put_orders(self, game, text, **kw):
        return self.request("PUT", "/api/games/%s/orders" % game, text=text, **kw)

    def login(self, password):
        r = self.post("/api/login", {"name": self.name, "password": password})
        if r.status != 200:
            raise AssertionError("login of %s: %r" % (self.name, r))
        return r

    def signup(self, password, email=None):
        body = {"name": self.name, "password": password}
        if email:
            body["email"] = email
        r = self.post("/api/signup", body)
        if r.status != 201:
            raise AssertionError("signup of %s: %r" % (self.name, r))
        return r


class Server:
    """A corvanth-server on a free loopback port over a scratch data directory."""

    def __init__(self, args, data=None, tag="server"):
        self.args = args
        self.owns_scratch = data is None
        self.scratch = tempfile.mkdtemp(prefix="corvanth-%s-" % tag) if data is None else os.path.dirname(data)
        self.data = data or os.path.join(self.scratch, "data")
        self.port = free_port()
        self.proc = None
        self.console = os.path.join(self.scratch, "console.txt")
        self.setup_link = None
        self.problems = []

    def command(self, *extra):
        cmd = [self.args.server, "--data", self.data]
        return cmd + list(extra)

    def add_user(self, name, password, sysop=False):
        cmd = self.command("user", "add", name) + (["--sysop"] if sysop else [])
        p = subprocess.run(cmd, input=(password + "\n").encode(), capture_output=True, timeout=60)
        if p.returncode != 0:
            raise AssertionError("user add %s: %d %s %s" % (name, p.returncode, p.stdout, p.stderr))

    def start(self, wait=True):
        extra = ["--listen", "127.0.0.1:%d" % self.port]
        if self.args.pages:
            extra += ["--pages", self.args.pages]
        if self.args.bin:
            extra += ["--bin", self.args.bin]
        out = open(self.console, "ab")
        self.proc = subprocess.Popen(self.command(*extra), stdout=out, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        out.close()
        if wait:
            self.wait_ready()
        return self

    def wait_ready(self, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            if self.proc.poll() is not None:
                raise AssertionError("corvanth-server ended with %d:\n%s" % (self.proc.returncode, self.log()))
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    pass
                c = Client(self)
                if c.get("/api/games").status in (200, 401):
                    c.close()
                    self._find_setup_link()
                    return
            except OSError:
                pass
            time.sleep(0.05)
        raise AssertionError("corvanth-server did not answer on port %d:\n%s" % (self.port, self.log()))

    def _find_setup_link(self):
        for line in self.log().splitlines():
            i = line.find("/setup?token=")
            if i >= 0:
                self.setup_link = line[line.find("http://"):].strip().split()[0]

    def log(self):
        try:
            with open(self.console, "r", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def kill9(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def stop(self):
        """Ends the server as its service manager would; it must end well."""
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                rc = self.proc.wait(timeout=20)
                if rc != 0:
                    self.problems.append("corvanth-server ended with status %d after SIGTERM" % rc)
            except subprocess.TimeoutExpired:
                self.problems.append("corvanth-server did not end within 20 s of SIGTERM")
                self.kill9()
        elif self.proc and self.proc.returncode not in (0, -signal.SIGKILL):
            self.problems.append("corvanth-server ended by itself with status %d" % self.proc.returncode)
        self.proc = None

    def sanitizer_findings(self):
        marks = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "WARNING: ThreadSanitizer")
        return [line for line in self.log().splitlines() if any(m in line for m in marks)]

    def cleanup(self):
        self.stop()
        found = self.sanitizer_findings()
        if self.owns_scratch and not self.args.keep and not (found or self.problems):
            shutil.rmtree(self.scratch, ignore_errors=True)
        elif self.args.keep or found or self.problems:
            print("kept", self.scratch)
        if found or self.problems:
            raise AssertionError("corvanth-server: %s" % "; ".join(self.problems + found[:5]))

    def client(self, name=None):
        return Client(self, name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()


def small_game(name, **over):
    """The body of POST /api/games for a small game whose deadline is far off."""
    g = {
        "name": name,
        "planets": 40,
        "xmin": -10,
        "xmax": 10,
        "ymin": -10,
        "ymax": 10,
        "maxdist": 30,
        "speed": 4,
        "schedule": {"every_hours": 24, "start": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 86400))},
        "signup": "open",
        "max_players": 10,
        "early_turn": False,
    }
    g.update(over)
    return g


class Checks:
    """Collects failed checks, so one run shows them all."""

    def __init__(self):
        self.failures = []
        self.count = 0

    def check(self, ok, what):
        self.count += 1
        if not ok:
            self.failures.append(what)
            print("FAIL:", what, flush=True)
        return ok

    def equal(self, got, want, what):
        return self.check(got == want, "%s: got %r, want %r" % (what, got, want))

    def finish(self, name):
        if self.failures:
            print("%s: %d of %d checks failed" % (name, len(self.failures), self.count))
            sys.exit(1)
        print("%s: all %d checks passed" % (name, self.count))
        sys.exit(0)
