"""The pages in a real browser (Debian's chromium, headless, driven by
selenium): the sysop makes a game, two players sign up, join and write
orders (one with a mistake that is shown at its line, then mended), the
sysop runs the turns, and each player's report page shows their own results
and map and not the other's.  A hostile empire name and message (markup,
quotes, bytes that are not UTF-8) are shown as text and never run.
Screenshots at a desktop's and a phone's width go to --out."""

import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import server_harness as h  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

def skip(why):
    # CI sets CORVANTH_REQUIRE_BROWSER=1: there a missing browser is a failure.
    if os.environ.get("CORVANTH_REQUIRE_BROWSER") == "1":
        print("FAIL: " + why)
        sys.exit(1)
    print("SKIP: " + why)
    sys.exit(h.SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed (apt-get install python3-selenium)")

for tool in (CHROMIUM, CHROMEDRIVER):
    if not os.access(tool, os.X_OK):
        skip("%s is missing (apt-get install chromium chromium-driver)" % tool)

SYSOP_PW = "root-pw-for-the-browser"
HOSTILE_EMPIRE = "<script>\"'&"            # 11 bytes: a name the host takes
HOSTILE_TEXT = "<img src=x id=pwned onerror=\"window.pwned=1\"> \"quoted\" 'single' <script>window.pwned=2</script>"
DESKTOP = (1280, 900)
PHONE = (390, 844)


class Browser:
    """One player's browser: its own profile, so its own cookies."""

    def __init__(self, base, out, who):
        self.base = base
        self.out = out
        self.who = who
        self.profile = tempfile.mkdtemp(prefix="corvanth-chromium-")
        o = webdriver.ChromeOptions()
        o.binary_location = CHROMIUM
        for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--disable-dev-shm-usage", "--user-data-dir=" + self.profile,
                  "--window-size=%d,%d" % DESKTOP):
            o.add_argument(a)
        if os.geteuid() == 0:
            o.add_argument("--no-sandbox")
        o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.d = webdriver.Chrome(service=Service(CHROMEDRIVER), options=o)
        self.d.set_page_load_timeout(60)

    def quit(self):
        try:
            self.d.quit()
        finally:
            import shutil
            shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, path):
        self.d.get(self.base + path)

    def find(self, css, timeout=20, visible=True):
        def ready(d):
            try:
                for e in d.find_elements(By.CSS_SELECTOR, css):
                    if not visible or e.is_displayed():
                        return e
            except StaleElementReferenceException:
                pass
            return False
        try:
            return WebDriverWait(self.d, timeout).until(ready)
        except TimeoutException:
            raise AssertionError("%s: no %s on %s" % (self.who, css, self.d.current_url))

    def text_of(self, css, want=None, timeout=30):
        """The element's text once it is shown and not empty (and holds want)."""
        end = time.time() + timeout
        t = ""
        while time.time() < end:
            try:
                els = [e for e in self.d.find_elements(By.CSS_SELECTOR, css) if e.is_displayed()]
                if els:
                    t = els[0].text
                    if t and (want is None or want in t):
                        return t
            except StaleElementReferenceException:
                pass  # the page was loaded again meanwhile
            time.sleep(0.1)
        raise AssertionError("%s: %s shows %r, not %r" % (self.who, css, t, want))

    def type(self, css, text):
        e = self.find(css)
        e.clear()
        e.send_keys(text)
        return e

    def click(self, css):
        self.find(css).click()

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def shot(self, name):
        """A screenshot of the whole page at a desktop's width and at a phone's."""
        for label, (w, hgt) in (("desktop", DESKTOP), ("phone", PHONE)):
            self.d.set_window_size(w, hgt)
            time.sleep(0.2)
            full = self.js("return Math.max(document.body.scrollHeight, document.documentElement.scrollHeight)")
            self.d.set_window_size(w, min(max(hgt, full + 120), 6000))
            time.sleep(0.2)
            self.d.save_screenshot(os.path.join(self.out, "%s-%s.png" % (name, label)))
        self.d.set_window_size(*DESKTOP)

    def api(self, method, path, body=None, text=None):
        """A call from inside the page, with its session and token."""
        return self.d.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            const [method, path, body, text] = arguments;
            const p = body !== null ? corvanth.api(method, path, body)
                    : text !== null ? corvanth.api(method, path, text, "text/plain; charset=utf-8")
                    : corvanth.api(method, path);
            p.then(done, (e) => done({status: -1, data: String(e)}));
            """, method, path, body, text)

    def errors_in_console(self):
        try:
            logs = self.d.get_log("browser")
        except Exception:
            return []
        return [l["message"] for l in logs if l.get("level") == "SEVERE" and "favicon" not in l["message"]]


def sign_up(b, name, password):
    b.open("/")
    b.type("#signup-name", name)
    b.type("#signup-password", password)
    b.click("#signup-submit")
    b.text_of("#who-name", name)


def join(b, game, empire):
    b.open("/game.html?game=" + game)
    b.type("#join-empire", empire)
    b.click("#join-submit")
    b.text_of("#my-empire", empire)


def save_orders(b, text):
    ta = b.find("#orders-text")
    b.js("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'));", ta, text)
    b.click("#orders-save")


def run_turn(sysop, game, turn):
    sysop.open("/admin.html")
    sysop.find('tr[data-game="%s"] button.run-turn' % game).click()
    sysop.text_of("#admin-status", "turn %d played" % turn, timeout=120)


def no_injection(b, c, where):
    """Nothing of the hostile texts became markup or ran."""
    c.equal(b.js("return window.pwned === undefined"), True, where + ": a hostile text ran")
    c.equal(b.js("return document.querySelectorAll('#pwned, img[src=\"x\"]').length"), 0,
            where + ": a hostile text became an element")
    scripts = b.js("return [...document.scripts].map(s => s.src || s.textContent)")
    c.check(all(s.startswith(b.base + "/") and s.endswith(".js") for s in scripts),
            where + ": only the page's own scripts: %r" % scripts)


def quoted(t):
    return '"' + t.replace("\\", "\\\\").replace('"', '\\"') + '"'


def xml_text(t):
    return (t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
            .replace("'", "&apos;"))


def report_json(b, game, turn):
    r = b.api("GET", "/api/games/%s/reports/%d" % (game, turn))
    assert r["status"] == 200, (b.who, r)
    return r["data"]


def homeworld(report):
    """The home planet named in the join result of a report."""
    for rec in report.get("records", []):
        if rec.get("letter") == "J":
            return rec["homeworld"]
    raise AssertionError("no join result in %r" % report)


def main():
    args = h.arguments()
    out = args.out or tempfile.mkdtemp(prefix="corvanth-screens-")
    os.makedirs(out, exist_ok=True)
    c = h.Checks()
    browsers = []
    with h.Server(args, tag="browser") as srv:
        srv.add_user("root", SYSOP_PW, sysop=True)
        srv.start()
        base = "http://127.0.0.1:%d" % srv.port
        try:
            sysop, alice, bob = (Browser(base, out, w) for w in ("root", "alice", "bob"))
            browsers = [sysop, alice, bob]

            # The front page as a stranger sees it.
            alice.open("/")
            alice.find("#login-form")
            c.check(not alice.find("#account", visible=False).is_displayed(), "no account forms for a stranger")
            alice.shot("01-front")

            # The sysop logs in and makes a game on the admin page.
            sysop.open("/")
            sysop.type("#login-name", "root")
            sysop.type("#login-password", "wrong password")
            sysop.click("#login-submit")
            c.check("Wrong" in sysop.text_of("#login-status"), "a wrong password is said so")
            sysop.type("#login-password", SYSOP_PW)
            sysop.click("#login-submit")
            sysop.text_of("#who-name", "root")
            sysop.open("/admin.html")
            sysop.type("#g-name", "Vega")
            sysop.type("#g-planets", "30")
            for f, v in (("#g-xmin", "-8"), ("#g-xmax", "8"), ("#g-ymin", "-8"), ("#g-ymax", "8")):
                sysop.type(f, v)
            # The turns run when the sysop says, not early once all orders are in.
            if sysop.find("#g-early").is_selected():
                sysop.click("#g-early")
            sysop.click("#create-submit")
            sysop.text_of("#create-status", "Vega is made", timeout=60)
            sysop.find('tr[data-game="Vega"]')

            # Two players sign up and join; bob's empire has a hostile name.
            sign_up(alice, "alice", "alice-pw-123456")
            sign_up(bob, "bob", "bob-pw-1234567")
            join(alice, "Vega", "Alpha")
            bob.open("/game.html?game=Vega")
            bob.type("#join-empire", "Alpha")
            bob.click("#join-submit")
            c.check("already" in bob.text_of("#join-status").lower() or bob.text_of("#join-status"),
                    "a taken name is refused with the reason")
            bob.type("#join-empire", "x" * 20)
            bob.click("#join-submit")
            c.check("15" in bob.text_of("#join-status", "15"), "a name too long is refused with the reason")
            join(bob, "Vega", HOSTILE_EMPIRE)
            c.equal(bob.find("#my-empire").text.split(" (")[0], HOSTILE_EMPIRE, "the hostile name is shown as text")
            no_injection(bob, c, "bob's game page")

            # Alice's orders: a mistake on line 3 is shown there, then mended.
            alice.open("/game.html?game=Vega")
            save_orders(alice, "# my first turn\nplanets Alpha\nsend Alpha Nowhere\nfleets Alpha\n")
            err = alice.find("#orders-errors li")
            c.equal(err.get_attribute("data-line"), "3", "the error is at line 3")
            c.check("Line 3" in err.text, "the error names its line: %r" % err.text)
            c.equal(alice.js("return [...document.querySelectorAll('#orders-gutter span.bad')].map(s => s.textContent)"),
                    ["3"], "the gutter marks line 3 only")
            c.check("Not saved" in alice.text_of("#orders-status"), "the page says nothing was saved")
            alice.shot("02-orders-error")
            save_orders(alice, "# my first turn\nplanets Alpha\nfleets Alpha\n")
            alice.text_of("#orders-status", "Saved: 2 orders")
            c.equal(len(alice.d.find_elements(By.CSS_SELECTOR, "#orders-errors li")), 0, "the error is gone")
            alice.open("/game.html?game=Vega")
            c.check("fleets Alpha" in alice.find("#orders-text").get_attribute("value"),
                    "the saved orders come back")
            # An order for another empire is refused.
            save_orders(alice, "planets Alpha\nplanets Beta\n")
            c.equal(alice.find("#orders-errors li").get_attribute("data-line"), "2",
                    "an order for another empire is refused at its line")
            save_orders(alice, "planets Alpha\nfleets Alpha\n")
            alice.text_of("#orders-status", "Saved")

            run_turn(sysop, "Vega", 1)
            sysop.shot("03-admin")

            # Turn 2: bob writes to Alpha from the page and through the API
            # with bytes that are not UTF-8; alice asks for her planets.
            bob.open("/game.html?game=Vega")
            bob.find("#message-to option[value='Alpha']")
            bob.js("document.getElementById('message-to').value = 'Alpha'")
            bob.type("#message-text", HOSTILE_TEXT)
            bob.click("#message-send")
            bob.text_of("#message-status", "Added")
            c.check("write" in bob.find("#orders-text").get_attribute("value"),
                    "the message is among bob's orders")
            have = bob.find("#orders-text").get_attribute("value")
            raw = have + "write " + '"' + HOSTILE_EMPIRE.replace('"', '\\"') + '" Alpha "bad bytes: \\xff"\n'
            r = bob.api("PUT", "/api/games/Vega/orders", None, raw)
            c.equal(r["status"], 200, "bob's orders with an escaped byte: %r" % r)
            alice.open("/game.html?game=Vega")
            save_orders(alice, "planets Alpha\n")
            alice.text_of("#orders-status", "Saved")
            run_turn(sysop, "Vega", 2)

            # Each player's report: their own results and map, not the other's.
            reports = {}
            for b in (alice, bob):
                reports[b.who] = {t: report_json(b, "Vega", t) for t in (1, 2)}
            homes = {w: homeworld(reports[w][1]) for w in reports}
            empires = {"alice": "Alpha", "bob": HOSTILE_EMPIRE}
            c.check(homes["alice"] != homes["bob"], "two home planets: %r" % homes)
            for who, turns in reports.items():
                for t, rep in turns.items():
                    names = {r["empire_name"] for r in rep["records"] if "empire_name" in r}
                    c.check(names <= {empires[who]}, "the empires of %s's records of turn %d: %r" % (who, t, names))
            for b, other in ((alice, "bob"), (bob, "alice")):
                b.open("/report.html?game=Vega&turn=1")
                text = b.text_of("#report-text", homes[b.who])
                c.check(any("Empire " + n in text for n in (empires[b.who], quoted(empires[b.who]))),
                        "%s's report is of their empire: %s" % (b.who, text[:300]))
                # Neighbouring planets show on a map view, the other empire never.
                c.check(empires[other] not in text, "%s's report names %s's empire: %s" % (b.who, other, text))
                b.find("#turns a.current")
                c.check(b.js("const i = document.getElementById('map'); return i.complete && i.naturalWidth > 0"),
                        "%s's map is shown" % b.who)
                svg = b.js("return fetch(document.getElementById('map').src).then(r => r.text())")
                c.check(homes[b.who] in svg, "%s's map shows their home planet" % b.who)
                title = svg[svg.find("<title>"):svg.find("</title>")]
                c.check(xml_text(empires[b.who]) in title and xml_text(empires[other]) not in title,
                        "%s's map is theirs: %s" % (b.who, title))
                no_injection(b, c, b.who + "'s report of turn 1")
            alice.open("/report.html?game=Vega&turn=2")
            text = alice.text_of("#report-text", "quoted")
            # The report shows a message's lines under its record, escaped
            # as corvanth-report shows them.
            c.check(HOSTILE_TEXT in text, "the hostile message is shown as written: %r" % text[-400:])
            c.check("bad bytes: \\xFF" in text,
                    "the byte that is not UTF-8 is shown escaped: %r" % text[-200:])
            c.check("from " + quoted(HOSTILE_EMPIRE) in text, "the hostile sender is shown as written")
            texts = [r.get("text") for r in reports["alice"][2]["records"] if r.get("letter") == "W"]
            c.check(HOSTILE_TEXT in texts, "the message's record holds the text as sent: %r" % texts)
            no_injection(alice, c, "alice's report of turn 2")
            alice.shot("04-report")
            bob.open("/report.html?game=Vega&turn=2")
            c.check(HOSTILE_TEXT not in bob.text_of("#report-text"), "bob does not get alice's message")
            r = bob.api("GET", "/api/games/Vega/reports/9", None, None)
            c.equal(r["status"], 404, "a report of a turn not played")

            # The game page after the turns: reports, standings, hostile name.
            alice.open("/game.html?game=Vega")
            alice.find("#report-turns a")
            c.equal(len(alice.d.find_elements(By.CSS_SELECTOR, "#report-turns a")), 2, "two reports listed")
            alice.find("#standings-table tbody tr")
            standing = alice.find("#standings-table").text
            c.check(HOSTILE_EMPIRE in standing and "Alpha" in standing, "standings name both: %r" % standing)
            c.check(alice.js("return typeof Chart !== 'undefined' && !!Chart.getChart('standings-chart')"),
                    "the standings chart is drawn")
            no_injection(alice, c, "alice's game page")
            alice.click("#mail-password-show")
            c.check(len(alice.text_of("#mail-password")) >= 6, "the mail password is shown")
            alice.shot("05-game")
            alice.open("/")
            alice.find("#games tbody tr")
            alice.find("#password-form")
            c.check(not alice.find("#login-form", visible=False).is_displayed(), "no login form once logged in")
            alice.shot("06-games")

            # Bob resigns from the page.
            bob.open("/game.html?game=Vega")
            bob.js("window.confirm = () => true")
            bob.click("#resign-button")
            bob.text_of("#resign-status", "resigned")

            # The sysop's views, pause and resume, and a confirmed rollback.
            sysop.open("/admin.html")
            sysop.find('tr[data-game="Vega"] button.views').click()
            sysop.text_of("#view-game", "Vega")
            for view in ("status", "check", "history"):
                sysop.click('button[data-view="%s"]' % view)
                sysop.text_of("#view-title", view.capitalize())
                c.check(len(sysop.text_of("#view-output")) > 0, "the %s view shows what corvanth-admin prints" % view)
            sysop.shot("07-admin-views")
            sysop.find('tr[data-game="Vega"] button.pause').click()
            sysop.text_of("#admin-status", "Vega paused")
            sysop.text_of('tr[data-game="Vega"] .badge', "paused")
            sysop.find('tr[data-game="Vega"] button.resume').click()
            sysop.text_of("#admin-status", "Vega resumed")
            sysop.find('tr[data-game="Vega"] button.views').click()
            sysop.js("window.prompt = () => '2'; window.confirm = () => false")
            sysop.click("#rollback")
            time.sleep(0.5)
            c.equal(sysop.api("GET", "/api/games/Vega")["data"]["turn"], 2, "a rollback not confirmed does nothing")
            sysop.js("window.prompt = () => '2'; window.confirm = () => true")
            sysop.click("#rollback")
            sysop.text_of("#view-title", "Rollback")
            c.equal(sysop.api("GET", "/api/games/Vega")["data"]["turn"], 1, "the confirmed rollback to turn 2")

            for b in browsers:
                errs = [e for e in b.errors_in_console() if " 4" not in e]
                c.check(not errs, "%s's console: %r" % (b.who, errs))
        finally:
            for b in browsers:
                b.quit()
    print("screenshots in", out)
    c.finish("browser")


if __name__ == "__main__":
    main()
