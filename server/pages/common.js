// Shared by every page: the JSON API client, the session, and small helpers
// that build the page.  Every text that comes from the server goes into the
// page as text (textContent), never as markup.
"use strict";

const corvanth = (() => {
  let csrf = null;
  let me = null;

  // Calls the API.  Resolves to {status, data}; data is the parsed JSON
  // answer, {} for an empty one, or {error} when the answer was not JSON.
  async function api(method, path, body, contentType) {
    const opts = { method, headers: {}, credentials: "same-origin" };
    if (method !== "GET" && csrf) opts.headers["X-CSRF-Token"] = csrf;
    if (body !== undefined) {
      if (contentType) {
        opts.headers["Content-Type"] = contentType;
        opts.body = body;
      } else {
        opts.headers["Content-Type"] = "application/json";
        opts.body = JSON.stringify(body);
      }
    }
    let res;
    try {
      res = await fetch(path, opts);
    } catch (e) {
      return { status: 0, data: { error: "The server cannot be reached." } };
    }
    const text = await res.text();
    let data = {};
    if (text) {
      try {
        data = JSON.parse(text);
      } catch (e) {
        data = { error: text.slice(0, 200) };
      }
    }
    if (data && typeof data.csrf_token === "string") csrf = data.csrf_token;
    return { status: res.status, data };
  }

  // Who is logged in: the user, or null.  Asked once per page.
  async function loadMe() {
    const r = await api("GET", "/api/me");
    me = r.status === 200 && r.data.user ? r.data.user : null;
    return me;
  }

  function user() {
    return me;
  }

  // el("p", {class: "x"}, "text", child...): an element with attributes and
  // children; strings become text nodes.
  function el(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v === null || v === undefined || v === false) continue;
      if (k === "class") e.className = v;
      else if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
      else e.setAttribute(k, v === true ? "" : String(v));
    }
    for (const c of children) {
      if (c === null || c === undefined || c === false) continue;
      e.append(c instanceof Node ? c : document.createTextNode(String(c)));
    }
    return e;
  }

  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
    return node;
  }

  function $(id) {
    return document.getElementById(id);
  }

  // Shows a message in a status line: kind is "ok", "error" or "".
  function say(node, text, kind) {
    node.textContent = text || "";
    node.className = "notice" + (kind ? " " + kind : "");
    node.hidden = !text;
  }

  function errorText(r, fallback) {
    if (r.data && typeof r.data.error === "string") return r.data.error;
    if (r.status === 401) return "Please log in first.";
    if (r.status === 403) return "That is not allowed.";
    if (r.status === 429) return "Too many attempts; please wait a little.";
    if (r.status === 413) return "That is too large.";
    return fallback || "The server refused (" + r.status + ").";
  }

  function param(name) {
    return new URLSearchParams(location.search).get(name);
  }

  function gameLink(name) {
    return "/game.html?game=" + encodeURIComponent(name);
  }

  function reportLink(game, turn) {
    return "/report.html?game=" + encodeURIComponent(game) + "&turn=" + encodeURIComponent(turn);
  }

  function gamePath(name) {
    return "/api/games/" + encodeURIComponent(name);
  }

  // "3 d 04:05:06" until a deadline, or "due" once passed.
  function countdown(deadline, now) {
    const ms = Date.parse(deadline) - now;
    if (isNaN(ms)) return "";
    if (ms <= 0) return "due now";
    let s = Math.floor(ms / 1000);
    const d = Math.floor(s / 86400);
    s -= d * 86400;
    const h = Math.floor(s / 3600);
    s -= h * 3600;
    const m = Math.floor(s / 60);
    s -= m * 60;
    const two = (n) => String(n).padStart(2, "0");
    return (d ? d + " d " : "") + two(h) + ":" + two(m) + ":" + two(s);
  }

  function localTime(iso) {
    const t = Date.parse(iso);
    if (isNaN(t)) return String(iso);
    return new Date(t).toLocaleString(undefined, {
      dateStyle: "medium",
      timeStyle: "short",
    });
  }

  // Keeps every [data-deadline] element's text counting down.
  function startCountdowns() {
    const tick = () => {
      const now = Date.now();
      for (const n of document.querySelectorAll("[data-deadline]")) {
        n.textContent = countdown(n.getAttribute("data-deadline"), now);
      }
    };
    tick();
    setInterval(tick, 1000);
  }

  // The header's right side: who is logged in, and the way out.
  function renderHeader() {
    const box = $("who");
    if (!box) return;
    clear(box);
    if (me) {
      if (me.role === "sysop") box.append(el("a", { href: "/admin.html" }, "Admin"));
      box.append(el("span", { class: "user", id: "who-name" }, me.name));
      box.append(
        el(
          "button",
          {
            type: "button",
            class: "link",
            id: "logout",
            onclick: async () => {
              await api("POST", "/api/logout");
              location.href = "/";
            },
          },
          "Log out"
        )
      );
    } else {
      box.append(el("a", { href: "/#login" }, "Log in"));
    }
  }

  async function start() {
    await loadMe();
    renderHeader();
    return me;
  }

  return {
    api, loadMe, user, el, clear, $, say, errorText, param, gameLink, reportLink,
    gamePath, countdown, localTime, startCountdowns, renderHeader, start,
  };
})();
