// The sysop's page: making games, pausing and resuming them, running a
// turn now, and the host's own views of a game (status, check, history),
// recovery and rollback.
"use strict";
(() => {
  const { api, el, clear, $, say, errorText, gameLink, gamePath, localTime } = corvanth;
  let current = null;

  function button(text, cls, handler) {
    return el("button", { type: "button", class: cls, onclick: handler }, text);
  }

  async function act(game, path, body, done) {
    say($("admin-status"), "Working on " + game.name + "\u2026", "");
    // One thing at a time: the buttons wait for the answer.
    const buttons = [...document.querySelectorAll("#admin-games button")];
    for (const b of buttons) b.disabled = true;
    const r = await api("POST", gamePath(game.name) + path, body);
    for (const b of buttons) b.disabled = false;
    if (r.status === 200 || r.status === 201 || r.status === 204) {
      say($("admin-status"), done(r.data), "ok");
      await Promise.all([showGames(), showEvents()]);
    } else {
      say($("admin-status"), game.name + ": " + errorText(r), "error");
    }
  }

  async function showGames() {
    const r = await api("GET", "/api/games");
    const body = clear($("admin-games").tBodies[0]);
    if (r.status !== 200) {
      say($("admin-status"), errorText(r), "error");
      return;
    }
    const games = r.data.games || [];
    $("admin-empty").hidden = games.length > 0;
    for (const g of games) {
      const paused = g.state === "paused";
      body.append(
        el(
          "tr",
          { "data-game": g.name },
          el("td", { class: "name" }, el("a", { href: gameLink(g.name) }, g.name)),
          el("td", {}, el("span", { class: "badge " + g.state }, g.state)),
          el("td", { class: "num" }, g.turn),
          el(
            "td",
            {},
            g.deadline
              ? el("span", { title: localTime(g.deadline), "data-deadline": g.deadline })
              : el("span", { class: "muted" }, "\u2014")
          ),
          el(
            "td",
            {},
            el(
              "div",
              { class: "actions tight" },
              button("Run turn now", "run-turn", () =>
                act(g, "/turn", undefined, (d) => g.name + ": turn " + (d.turn ?? "") + " played; every report is stored.")
              ),
              paused
                ? button("Resume", "secondary resume", () => act(g, "/resume", undefined, () => g.name + " resumed."))
                : button("Pause", "secondary pause", () => act(g, "/pause", undefined, () => g.name + " paused.")),
              button("Views", "secondary views", () => openViews(g))
            )
          )
        )
      );
    }
  }

  function showOutput(title, r) {
    $("view-title").textContent = title;
    const out = $("view-output");
    if (r.status === 200) {
      const parts = [];
      if (r.data.status !== undefined && r.data.status !== null) parts.push("exit status " + r.data.status);
      say($("view-status"), parts.join(", "), r.data.status === 0 || r.data.status === undefined ? "ok" : "error");
      out.textContent = r.data.output || "";
      out.hidden = false;
    } else {
      say($("view-status"), errorText(r), "error");
      out.hidden = true;
    }
  }

  async function openViews(g) {
    current = g;
    $("view-game").textContent = g.name;
    const r = await api("GET", gamePath(g.name));
    const problem = r.status === 200 && r.data.problem ? r.data.problem : "";
    say($("view-problem"), problem ? "Needs attention: " + problem : "", "error");
    $("views").hidden = false;
    $("view-output").hidden = true;
    $("view-title").textContent = "";
    say($("view-status"), "", "");
    $("views").scrollIntoView({ behavior: "smooth", block: "start" });
  }

  function bindViews() {
    for (const b of document.querySelectorAll("[data-view]")) {
      b.addEventListener("click", async () => {
        if (!current) return;
        const v = b.getAttribute("data-view");
        const r = await api("GET", gamePath(current.name) + "/admin/" + v);
        showOutput(v[0].toUpperCase() + v.slice(1), r);
      });
    }
    $("recover").addEventListener("click", async () => {
      if (!current || !confirm("Recover " + current.name + " from its last interrupted turn?")) return;
      showOutput("Recover", await api("POST", gamePath(current.name) + "/admin/recover"));
      await showGames();
    });
    $("rollback").addEventListener("click", async () => {
      if (!current) return;
      const t = prompt("Roll " + current.name + " back to the start of which turn?");
      if (t === null || t.trim() === "") return;
      const turn = Number(t);
      if (!Number.isInteger(turn) || turn < 0) {
        say($("view-status"), "A turn is a whole number.", "error");
        return;
      }
      if (!confirm("Roll " + current.name + " back to turn " + turn + "? Later turns are lost.")) return;
      showOutput("Rollback", await api("POST", gamePath(current.name) + "/admin/rollback", { turn, confirm: true }));
      await showGames();
    });
  }

  async function showEvents() {
    const r = await api("GET", "/api/admin/events");
    const list = clear($("events-list"));
    const events = r.status === 200 ? r.data.events || [] : [];
    for (const e of events.slice(0, 50)) {
      list.append(
        el(
          "tr",
          {},
          el("td", { class: "small" }, localTime(e.at)),
          el("td", { class: "name" }, e.game || ""),
          el("td", { class: "name" }, e.text)
        )
      );
    }
    $("events-empty").hidden = events.length > 0;
  }

  function num(id) {
    return Number($(id).value);
  }

  function bindCreate() {
    const start = new Date(Date.now() + 3600e3);
    start.setMinutes(0, 0, 0);
    const pad = (n) => String(n).padStart(2, "0");
    $("g-start").value =
      start.getFullYear() + "-" + pad(start.getMonth() + 1) + "-" + pad(start.getDate()) +
      "T" + pad(start.getHours()) + ":" + pad(start.getMinutes());
    $("create-form").addEventListener("submit", async (ev) => {
      ev.preventDefault();
      const body = {
        name: $("g-name").value,
        planets: num("g-planets"),
        xmin: num("g-xmin"),
        xmax: num("g-xmax"),
        ymin: num("g-ymin"),
        ymax: num("g-ymax"),
        maxdist: num("g-maxdist"),
        speed: num("g-speed"),
        signup: $("g-signup").value,
        max_players: num("g-max"),
        early_turn: $("g-early").checked,
      };
      for (const p of ["nomovement", "noorders", "noproduction", "novictory"]) {
        if ($("g-" + p).checked) body[p] = true;
      }
      const kind = document.querySelector('input[name="sched"]:checked').value;
      if (kind === "daily") {
        body.schedule = { daily_at: $("g-daily").value };
      } else {
        const s = new Date($("g-start").value);
        body.schedule = { every_hours: num("g-every") };
        if (!isNaN(s.getTime())) body.schedule.start = s.toISOString().replace(/\.\d{3}Z$/, "Z");
      }
      const r = await api("POST", "/api/games", body);
      if (r.status === 201) {
        say($("create-status"), body.name + " is made.", "ok");
        await showGames();
      } else {
        say($("create-status"), errorText(r), "error");
      }
    });
  }

  corvanth.start().then(async (me) => {
    if (!me || me.role !== "sysop") {
      say($("page-status"), me ? "This page is for the sysop." : "Please log in as the sysop.", "error");
      return;
    }
    $("sysop").hidden = false;
    bindViews();
    bindCreate();
    await Promise.all([showGames(), showEvents()]);
    corvanth.startCountdowns();
  });
})();
