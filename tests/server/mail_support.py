"""Support of the mail robot's tests: a corvanth-server in a scratch data
directory, a small JSON client with its session and CSRF token, players in a
game, and a local SMTP relay (aiosmtpd) whose answers a test scripts."""

import email
import email.policy
import http.cookiejar
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

SERVER = os.environ.get("CORVANTH_SERVER_BIN", "")
ROBOT = "robot@games.example.org"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, predicate, seconds=30.0):
    end = time.time() + seconds
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Client:
    """One browser's worth of session: cookie jar and CSRF token."""

    def __init__(self, base):
        self.base = base
        self.csrf = ""
        self.opener = urllib.request.build_opener(
            urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))

    def call(self, method, path, body=None, content_type="application/json"):
        data = None
        if body is not None:
            data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method)
        if data is not None:
            req.add_header("Content-Type", content_type)
        if method != "GET":
            req.add_header("X-CSRF-Token", self.csrf)
        try:
            with self.opener.open(req, timeout=120) as r:
                raw = r.read()
                status = r.status
        except urllib.error.HTTPError as e:
            raw = e.read()
            status = e.code
        try:
            answer = json.loads(raw) if raw else None
        except ValueError:
            answer = raw
        if isinstance(answer, dict) and "csrf_token" in answer:
            self.csrf = answer["csrf_token"]
        return status, answer

    def ok(self, method, path, body=None, content_type="application/json"):
        status, answer = self.call(method, path, body, content_type)
        if status >= 300:
            raise AssertionError(f"{method} {path}: {status} {answer}")
        return answer


class Server:
    """corvanth-server on a scratch data directory, started and stopped at will."""

    def __init__(self, mail_conf="", smtp=None, maildir=None):
        self.root = tempfile.mkdtemp(prefix="corvanth-mail-")
        self.data = os.path.join(self.root, "data")
        os.makedirs(self.data)
        with open(os.path.join(self.data, "mail.conf"), "w") as f:
            f.write(f"address {ROBOT}\nretry 1\n" + mail_conf)
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.smtp = smtp
        self.maildir = maildir
        self.proc = None
        self.log = open(os.path.join(self.root, "server.log"), "ab")

    def args(self, *more):
        a = [SERVER, "--data", self.data]
        if self.smtp:
            a += ["--smtp", self.smtp]
        if self.maildir:
            a += ["--maildir", self.maildir]
        return a + list(more)

    def start(self):
        self.proc = subprocess.Popen(self.args("--listen", f"127.0.0.1:{self.port}"),
                                     stdout=self.log, stderr=self.log)
        def up():
            try:
                with urllib.request.urlopen(self.base + "/api/games", timeout=2):
                    return True
            except urllib.error.HTTPError:
                return True
            except OSError:
                if self.proc.poll() is not None:
                    raise AssertionError("the server ended: " + self.read_log())
                return False
        wait_for("the server to listen", up)

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.kill()

    def read_log(self):
        self.log.flush()
        with open(os.path.join(self.root, "server.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def close(self):
        self.stop()
        self.log.close()
        if os.environ.get("CORVANTH_KEEP_TEST_DIRS"):
            print("kept", self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def user_add(self, name, password, sysop=False):
        extra = ["--sysop"] if sysop else []
        subprocess.run(self.args("user", "add", name, *extra), input=password + "\n", text=True,
                       check=True, capture_output=True)

    def mail_in(self, raw, timeout=60):
        """Runs `corvanth-server mail-in` on one message; returns its exit status."""
        p = subprocess.run(self.args("mail-in"), input=raw, capture_output=True, timeout=timeout)
        self.log.write(p.stderr)
        return p.returncode

    def db(self):
        return sqlite3.connect(os.path.join(self.data, "corvanth.db"), timeout=30)

    def queue(self):
        """(message_id, recipient, state, content) of every queued mail, in queue order."""
        with self.db() as c:
            return c.execute("SELECT message_id, recipient, state, content FROM mail_queue ORDER BY id").fetchall()

    def outbox(self):
        """The messages written to DATA/outbox/, by file name."""
        out = {}
        d = os.path.join(self.data, "outbox")
        if os.path.isdir(d):
            for name in sorted(os.listdir(d)):
                if name.endswith(".eml"):
                    with open(os.path.join(d, name), "rb") as f:
                        out[name] = email.message_from_bytes(f.read(), policy=email.policy.default)
        return out


def make_game(server, name, players, planets=30, sysop="sysop"):
    """Starts the server's game `name` with players [(user, empire, address or None)];
    returns (sysop client, {user: client}, {user: mail password})."""
    server.user_add(sysop, "sysop-password-1", sysop=True)
    admin = Client(server.base)
    admin.ok("POST", "/api/login", {"name": sysop, "password": "sysop-password-1"})
    admin.ok("POST", "/api/games", {"name": name, "planets": planets, "xmin": -15, "xmax": 15, "ymin": -15,
                                     "ymax": 15, "maxdist": 30, "speed": 4,
                                     "schedule": {"every_hours": 24, "start": "2099-01-01T00:00Z"},
                                     "signup": "open", "max_players": 50, "early_turn": False})
    clients, passwords = {}, {}
    for user, empire, address in players:
        c = Client(server.base)
        c.ok("POST", "/api/signup", {"name": user, "password": user + "-password-1",
                                      "email": address or ""})
        if address is None:
            c.ok("POST", "/api/me/settings", {"mail_enabled": False})
        c.ok("POST", f"/api/games/{name}/join", {"empire": empire})
        passwords[user] = c.ok("GET", f"/api/games/{name}/mail-password")["password"]
        clients[user] = c
    return admin, clients, passwords


def text_of(message):
    """The plain text of a parsed message (its first text/plain part), LF line ends."""
    part = message.get_body(preferencelist=("plain",))
    return part.get_content().replace("\r\n", "\n") if part is not None else ""


class Relay:
    """A local SMTP relay on loopback.  `script[address]` is a list of SMTP
    answers for that recipient's next tries (e.g. "451 later", "550 no"); a
    try without one is accepted.  `refuse_all` answers every try with it."""

    def __init__(self, delay=0.0, port=None, login=None):
        from aiosmtpd.controller import Controller
        from aiosmtpd.smtp import AuthResult
        self.received = []  # (recipient, parsed message)
        self.script = {}
        self.refuse_all = None
        self.delay = delay
        self.lock = threading.Lock()
        relay = self

        class Handler:
            async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
                with relay.lock:
                    if relay.refuse_all:
                        return relay.refuse_all
                    answers = relay.script.get(address.lower())
                    if answers:
                        return answers.pop(0)
                envelope.rcpt_tos.append(address)
                return "250 OK"

            async def handle_DATA(self, server, session, envelope):
                if relay.delay:
                    import asyncio
                    await asyncio.sleep(relay.delay)
                message = email.message_from_bytes(envelope.content, policy=email.policy.default)
                with relay.lock:
                    for r in envelope.rcpt_tos:
                        relay.received.append((r.lower(), message))
                return "250 accepted"

        self.logins = []  # the (user, password) of every login tried

        def authenticate(server, session, envelope, mechanism, auth_data):
            tried = (auth_data.login.decode(), auth_data.password.decode())
            relay.logins.append(tried)
            return AuthResult(success=tried == login)

        self.port = port or free_port()
        extra = {}
        if login:
            extra = {"authenticator": authenticate, "auth_required": True, "auth_require_tls": False}
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # a login without TLS, on loopback only
            self.controller = Controller(Handler(), hostname="127.0.0.1", port=self.port, **extra)
        self.controller.start()
        self.address = f"127.0.0.1:{self.port}"

    def messages(self):
        with self.lock:
            return list(self.received)

    def close(self):
        self.controller.stop()
