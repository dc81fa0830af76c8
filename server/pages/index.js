// The front page: the games, logging in and signing up, and the account.
"use strict";
(() => {
  const { api, el, clear, $, say, errorText, gameLink, localTime } = corvanth;

  async function showGames() {
    const r = await api("GET", "/api/games");
    const body = clear($("games").tBodies[0]);
    if (r.status !== 200) {
      say($("games-status"), errorText(r), "error");
      return;
    }
    const games = r.data.games || [];
    $("games-empty").hidden = games.length > 0;
    for (const g of games) {
      body.append(
        el(
          "tr",
          {},
          el("td", { class: "name" }, el("a", { href: gameLink(g.name) }, g.name)),
          el("td", {}, el("span", { class: "badge " + g.state }, g.state)),
          el("td", { class: "num hide-narrow" }, g.turn),
          el(
            "td",
            {},
            g.deadline
              ? el("span", { title: localTime(g.deadline), "data-deadline": g.deadline })
              : el("span", { class: "muted" }, "\u2014")
          ),
          el("td", { class: "num hide-narrow" }, g.max_players ? g.players + " / " + g.max_players : g.players),
          el("td", { class: "hide-narrow" }, g.signup),
          el("td", { class: "name" }, g.my_empire ? g.my_empire : el("span", { class: "muted" }, "\u2014"))
        )
      );
    }
  }

  function bindLogin() {
    $("login-form").addEventListener("submit", async (ev) => {
      ev.preventDefault();
      const r = await api("POST", "/api/login", {
        name: $("login-name").value,
        password: $("login-password").value,
      });
      if (r.status === 200) location.reload();
      else say($("login-status"), r.status === 401 ? "Wrong name or password." : errorText(r), "error");
    });
    $("signup-form").addEventListener("submit", async (ev) => {
      ev.preventDefault();
      const body = { name: $("signup-name").value, password: $("signup-password").value };
      if ($("signup-email").value) body.email = $("signup-email").value;
      const r = await api("POST", "/api/signup", body);
      if (r.status === 201) location.reload();
      else say($("signup-status"), errorText(r), "error");
    });
  }

  async function showAccount() {
    const r = await api("GET", "/api/me");
    if (r.status === 200) {
      $("mail-email").value = r.data.user.email || "";
      $("mail-enabled").checked = !!r.data.user.mail_enabled;
    }
    $("password-form").addEventListener("submit", async (ev) => {
      ev.preventDefault();
      const r = await api("POST", "/api/me/password", {
        old: $("old-password").value,
        new: $("new-password").value,
      });
      if (r.status === 204 || r.status === 200) {
        $("old-password").value = "";
        $("new-password").value = "";
        say($("password-status"), "Password changed.", "ok");
      } else {
        say($("password-status"), errorText(r), "error");
      }
    });
    $("mail-form").addEventListener("submit", async (ev) => {
      ev.preventDefault();
      const r = await api("POST", "/api/me/settings", {
        email: $("mail-email").value,
        mail_enabled: $("mail-enabled").checked,
      });
      if (r.status === 200) say($("mail-status"), "Saved.", "ok");
      else say($("mail-status"), errorText(r), "error");
    });
  }

  corvanth.start().then(async (me) => {
    if (me) {
      $("account").hidden = false;
      await showAccount();
    } else {
      $("anon").hidden = false;
      bindLogin();
    }
    await showGames();
    corvanth.startCountdowns();
  });
})();
