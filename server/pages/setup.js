// The first start's one-time page: the sysop's name and password.
"use strict";
(() => {
  const { api, $, say, errorText, param } = corvanth;
  $("setup-form").addEventListener("submit", async (ev) => {
    ev.preventDefault();
    if ($("setup-password").value !== $("setup-password2").value) {
      say($("setup-status"), "The two passwords differ.", "error");
      return;
    }
    const r = await api("POST", "/api/setup", {
      token: param("token") || "",
      name: $("setup-name").value,
      password: $("setup-password").value,
    });
    if (r.status === 201) {
      say($("setup-status"), "Done. You can log in now.", "ok");
      $("setup-submit").disabled = true;
      setTimeout(() => (location.href = "/"), 1500);
    } else {
      say($("setup-status"), errorText(r), "error");
    }
  });
})();
