// One turn's report of the player's empire: its text and the map of its
// planets, with links to the other turns.
"use strict";
(() => {
  const { api, el, clear, $, say, errorText, param, gameLink, reportLink, gamePath } = corvanth;
  const name = param("game") || "";
  const turn = param("turn") || "";
  const base = gamePath(name);

  async function showTurns() {
    const r = await api("GET", base + "/reports");
    if (r.status !== 200) return;
    const list = clear($("turns"));
    for (const t of (r.data.turns || []).slice().sort((a, b) => a - b)) {
      list.append(
        el("li", {}, el("a", { href: reportLink(name, t), class: String(t) === turn ? "current" : "" }, "Turn " + t))
      );
    }
    $("turns-card").hidden = list.children.length === 0;
  }

  corvanth.start().then(async () => {
    $("back").href = gameLink(name);
    $("title").textContent = name + ", turn " + turn;
    document.title = name + " turn " + turn + " \u2014 Corvanth";
    const r = await api("GET", base + "/reports/" + encodeURIComponent(turn));
    await showTurns();
    if (r.status !== 200) {
      say($("page-status"), r.status === 404 ? "You have no report of this turn." : errorText(r), "error");
      return;
    }
    $("report-empire").textContent = r.data.empire || "";
    $("report-text").textContent = r.data.text || "";
    // The map goes in as an image, so nothing inside it can run.
    const img = $("map");
    img.addEventListener("load", () => {
      // A map of few planets is small: shown larger, but not blown up.
      if (img.naturalWidth) img.style.width = Math.min(img.naturalWidth * 2, 720) + "px";
    });
    img.addEventListener("error", () => {
      $("map-card").hidden = true;
    });
    img.src = base + "/reports/" + encodeURIComponent(turn) + "/map.svg";
    $("body").hidden = false;
  });
})();
