// A game's page: its deadline, joining, the orders editor, messages,
// reports, the mail password, resigning and the standings.
"use strict";
(() => {
  const { api, el, clear, $, say, errorText, param, reportLink, gamePath, localTime } = corvanth;
  const name = param("game") || "";
  const base = gamePath(name);
  let game = null;
  let badLines = new Map();

  function when(v) {
    if (v === null || v === undefined || v === "") return "";
    return typeof v === "number" ? localTime(new Date(v * 1000).toISOString()) : localTime(v);
  }

  function showSummary() {
    document.title = game.name + " \u2014 Corvanth";
    $("game-name").textContent = game.name;
    $("game-state").textContent = game.state;
    $("game-state").className = "badge " + game.state;
    $("game-turn").textContent = game.turn;
    const dl = $("game-deadline");
    if (game.deadline) {
      dl.setAttribute("data-deadline", game.deadline);
      $("game-deadline-at").textContent = localTime(game.deadline);
    } else {
      dl.removeAttribute("data-deadline");
      dl.textContent = "\u2014";
      $("game-deadline-at").textContent = "not set";
    }
    $("game-players").textContent = game.max_players ? game.players + " / " + game.max_players : game.players;
    const status = { pending: " (joins with the next turn)", resigning: " (resigns with the next turn)",
                     resigned: " (resigned)", refused: " (the join was refused)" };
    $("my-empire").textContent = game.my_empire ? game.my_empire + (status[game.my_status] || "") : "\u2014";
    $("summary").hidden = false;
  }

  // --- the orders editor ---------------------------------------------------
  function lineCount(text) {
    return text.split("\n").length;
  }

  function drawGutter() {
    const text = $("orders-text").value;
    const g = clear($("orders-gutter"));
    const n = Math.max(lineCount(text), 1);
    for (let i = 1; i <= n; i++) {
      const s = el("span", badLines.has(i) ? { class: "bad", title: badLines.get(i) } : {}, String(i));
      g.append(s);
    }
    g.scrollTop = $("orders-text").scrollTop;
  }

  function goToLine(line) {
    const ta = $("orders-text");
    const lines = ta.value.split("\n");
    let start = 0;
    for (let i = 0; i < line - 1 && i < lines.length; i++) start += lines[i].length + 1;
    const end = start + (lines[line - 1] || "").length;
    ta.focus();
    ta.setSelectionRange(start, end);
  }

  function showErrors(errors) {
    badLines = new Map();
    const list = clear($("orders-errors"));
    for (const e of errors || []) {
      const line = Number(e.line) || 0;
      if (line) badLines.set(line, (badLines.has(line) ? badLines.get(line) + "; " : "") + e.message);
      list.append(
        el(
          "li",
          { "data-line": line, onclick: () => line && goToLine(line) },
          el("span", { class: "where" }, line ? "Line " + line : "Orders"),
          String(e.message)
        )
      );
    }
    drawGutter();
  }

  async function loadOrders() {
    const r = await api("GET", base + "/orders");
    if (r.status === 200) {
      $("orders-text").value = r.data.text || "";
      $("orders-saved").textContent = r.data.saved_at ? "Saved " + when(r.data.saved_at) : "";
    }
    drawGutter();
  }

  async function saveOrders() {
    $("orders-save").disabled = true;
    const r = await api("PUT", base + "/orders", $("orders-text").value, "text/plain; charset=utf-8");
    $("orders-save").disabled = false;
    if (r.status === 200) {
      showErrors([]);
      const n = (r.data.orders || []).length;
      say($("orders-status"), "Saved: " + n + (n === 1 ? " order." : " orders."), "ok");
      $("orders-saved").textContent = "Saved just now";
    } else if (r.status === 422 && Array.isArray(r.data.errors)) {
      showErrors(r.data.errors);
      const n = r.data.errors.length;
      say($("orders-status"), "Not saved: " + n + (n === 1 ? " line needs" : " lines need") + " mending.", "error");
    } else {
      say($("orders-status"), errorText(r), "error");
    }
  }

  function bindEditor() {
    const ta = $("orders-text");
    ta.addEventListener("input", () => {
      badLines = new Map(); // the marks belong to the text that was saved
      drawGutter();
    });
    ta.addEventListener("scroll", () => {
      $("orders-gutter").scrollTop = ta.scrollTop;
    });
    $("orders-save").addEventListener("click", saveOrders);
  }

  // --- messages, reports, mail, resigning ----------------------------------
  function showRecipients() {
    const sel = clear($("message-to"));
    sel.append(el("option", { value: "*" }, "Every empire"));
    for (const e of game.empires || []) {
      if (e !== game.my_empire) sel.append(el("option", { value: e }, e));
    }
  }

  function bindMessages() {
    $("message-form").addEventListener("submit", async (ev) => {
      ev.preventDefault();
      const r = await api("POST", base + "/messages", {
        to: $("message-to").value,
        text: $("message-text").value,
      });
      if (r.status === 201 || r.status === 200) {
        $("message-text").value = "";
        await loadOrders();
        say($("message-status"), "Added to your orders of this turn.", "ok");
      } else {
        say($("message-status"), errorText(r), "error");
      }
    });
  }

  async function showReports() {
    const r = await api("GET", base + "/reports");
    const list = clear($("report-turns"));
    const turns = r.status === 200 ? r.data.turns || [] : [];
    for (const t of turns.slice().sort((a, b) => b - a)) {
      list.append(el("li", {}, el("a", { href: reportLink(name, t) }, "Turn " + t)));
    }
    $("reports-empty").hidden = turns.length > 0;
  }

  function bindMail() {
    $("mail-password-show").addEventListener("click", async () => {
      const r = await api("GET", base + "/mail-password");
      if (r.status === 200) $("mail-password").textContent = r.data.password;
      else say($("mail-status"), errorText(r), "error");
    });
  }

  function bindResign() {
    $("resign-button").addEventListener("click", async () => {
      if (!confirm("Resign from " + game.name + "? Your empire leaves the game for good.")) return;
      const r = await api("POST", base + "/resign");
      if (r.status === 200 || r.status === 204) {
        say($("resign-status"), "You have resigned.", "ok");
        $("resign-button").disabled = true;
      } else {
        say($("resign-status"), errorText(r), "error");
      }
    });
  }

  // --- joining -------------------------------------------------------------
  function bindJoin() {
    $("join-form").addEventListener("submit", async (ev) => {
      ev.preventDefault();
      const r = await api("POST", base + "/join", { empire: $("join-empire").value });
      if (r.status === 201) {
        location.reload();
      } else {
        say($("join-status"), errorText(r), "error");
      }
    });
  }

  // --- standings -----------------------------------------------------------
  async function showStandings() {
    const r = await api("GET", base + "/standings");
    if (r.status !== 200 || !Array.isArray(r.data.empires)) return;
    const rows = r.data.empires;
    $("standings-turn").textContent = r.data.turn !== undefined ? "after turn " + r.data.turn : "";
    const cols = ["name"];
    for (const row of rows) {
      for (const k of Object.keys(row)) if (!cols.includes(k) && typeof row[k] !== "object") cols.push(k);
    }
    // Columns of numbers are aligned right, the others left.
    const numeric = (c) => rows.every((row) => typeof row[c] === "number" || row[c] === undefined);
    const cls = Object.fromEntries(cols.map((c) => [c, numeric(c) ? "num" : "name"]));
    const head = clear($("standings-table").tHead);
    head.append(el("tr", {}, ...cols.map((c) => el("th", { class: cls[c] }, c.replace(/_/g, " ")))));
    const body = clear($("standings-table").tBodies[0]);
    for (const row of rows) {
      const tr = el("tr", row.name === game.my_empire ? { class: "mine" } : {});
      for (const c of cols) {
        const v = row[c];
        tr.append(
          el(
            "td",
            { class: cls[c] },
            v === undefined || v === null ? "" : typeof v === "boolean" ? (v ? "yes" : "no") : v
          )
        );
      }
      body.append(tr);
    }
    $("standings").hidden = rows.length === 0;
    drawChart(rows);
  }

  // Planets and ships of each empire as bars, when the chart library is
  // there (Debian's, under /vendor/); the table says it all without it.
  function drawChart(rows) {
    if (typeof Chart === "undefined" || rows.length < 2) return;
    const ships = (r) => (r.ships_on_planets || 0) + (r.ships_in_flight || 0);
    if (!rows.some((r) => typeof r.planets === "number")) return;
    $("standings-chart-box").hidden = false;
    new Chart($("standings-chart"), {
      type: "bar",
      data: {
        labels: rows.map((r) => String(r.name)),
        datasets: [
          { label: "planets", data: rows.map((r) => r.planets || 0), backgroundColor: "#3347b0", yAxisID: "p" },
          { label: "ships", data: rows.map(ships), backgroundColor: "#f2b33d", yAxisID: "s" },
        ],
      },
      options: {
        animation: false,
        maintainAspectRatio: false,
        scales: {
          p: { position: "left", beginAtZero: true, ticks: { precision: 0 }, title: { display: true, text: "planets" } },
          s: {
            position: "right",
            beginAtZero: true,
            ticks: { precision: 0 },
            grid: { drawOnChartArea: false },
            title: { display: true, text: "ships" },
          },
        },
      },
    });
  }

  corvanth.start().then(async (me) => {
    const r = await api("GET", base);
    if (r.status !== 200) {
      $("game-name").textContent = name;
      say($("page-status"), r.status === 404 ? "There is no such game." : errorText(r), "error");
      return;
    }
    game = r.data;
    showSummary();
    corvanth.startCountdowns();
    if (me && !game.my_empire && game.signup === "open" && game.state !== "finished") {
      $("join").hidden = false;
      bindJoin();
    } else if (!me && game.signup === "open") {
      say($("page-status"), "Log in to join this game.", "");
    }
    if (me && game.my_empire) {
      // A player who resigned, or whose join the host refused, still reads
      // the reports; the rest is for those in the game.
      const playing = game.my_status !== "resigned" && game.my_status !== "refused";
      for (const id of ["orders", "messages", "mail", "resign"]) $(id).hidden = !playing;
      if (playing) {
        bindEditor();
        bindMessages();
        bindMail();
        bindResign();
        showRecipients();
        await loadOrders();
      }
      await showReports();
      // Shown once filled in, so nothing typed meanwhile is overwritten.
      $("playing").hidden = false;
    }
    await showStandings();
  });
})();
