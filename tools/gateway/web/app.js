// The till page: starts an operation through the gateway's API, follows its
// event stream (read with fetch, so the token travels in a header), shows
// each operator dialog as large buttons or a field, then the result and the
// receipt. The token is kept for this browser tab only.
"use strict";

const $ = (id) => document.getElementById(id);
let token = sessionStorage.getItem("orvan-token") || "";
let current = null;  // the running operation's id
let cancelAsked = false;  // the cashier asked the terminal to cancel the running operation

function api(method, path, body, extraHeaders) {
  const headers = Object.assign({ "Authorization": "Bearer " + token }, extraHeaders || {});
  if (body !== undefined) headers["Content-Type"] = "application/json";
  return fetch(path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) })
    .then(async (response) => {
      const data = await response.json().catch(() => ({}));
      if (response.status === 401) askToken();
      return { status: response.status, data };
    });
}

function setStatus(text) { $("status").textContent = text; }

function askToken() {
  $("token-form").hidden = false;
  $("pay-form").hidden = true;
  setStatus("The gateway needs its access token.");
}

function minorUnits(text) {
  const match = /^([0-9]+)(?:[.,]([0-9]{1,2}))?$/.exec(text.trim());
  if (!match) return null;
  return parseInt(match[1], 10) * 100 + parseInt((match[2] || "0").padEnd(2, "0"), 10);
}

function newKey() {
  if (window.crypto && crypto.randomUUID) return crypto.randomUUID();
  return "k" + Date.now().toString(36) + Math.random().toString(36).slice(2);
}

function button(label, onClick, primary) {
  const b = document.createElement("button");
  b.type = "button";
  b.textContent = label;
  if (primary) b.className = "primary";
  b.addEventListener("click", onClick);
  return b;
}

function answer(dialog, body) {
  $("dialog").hidden = true;
  api("POST", "/v1/operations/" + current + "/dialogs/" + dialog.id, body);
}

function showDialog(d) {
  const box = $("dialog-choices");
  box.replaceChildren();
  $("dialog-title").textContent = d.title || d.prompt || "";
  $("dialog-text").textContent = d.kind === "yesno" ? d.text : "";
  if (d.kind === "menu") {
    d.items.forEach((item, i) => box.appendChild(button(item, () => answer(d, { choice: i }), true)));
  } else if (d.kind === "yesno") {
    box.appendChild(button("Yes", () => answer(d, { answer: true }), true));
    box.appendChild(button("No", () => answer(d, { answer: false })));
  } else {
    const input = document.createElement("input");
    input.value = d.initial || "";
    input.inputMode = "decimal";
    box.appendChild(input);
    box.appendChild(button("OK", () => answer(d, { text: input.value }), true));
  }
  box.appendChild(button("Skip", () => answer(d, { dismiss: true })));
  $("dialog-limit").textContent = "Answer within " + Math.round(d.timeout_ms / 1000) + " s.";
  $("dialog").hidden = false;
  const first = box.querySelector("button, input");
  if (first) first.focus();
}

// What the cashier is told at the end of an operation: its state decides,
// never the result's fields alone. Approved only what the terminal ended
// and approved ("done"); "failed" and "unknown" each say what to do.
function outcome(state, result, id) {
  const approved = state === "done" && !!(result && result.approved);
  if (approved) {
    return cancelAsked
      ? { kind: "approved", title: "Approved", status: "Approved.",
          action: "The terminal did not take the cancel: the payment went through." }
      : { kind: "approved", title: "Approved", status: "Approved." };
  }
  if (state === "done") return { kind: "declined", title: "Not approved", status: "Not approved." };
  if (state === "failed") {
    return { kind: "failed", title: "Failed: not paid", status: "Failed: not paid.",
             action: "Nothing was charged, or the payment was reversed on the terminal. Take the payment again." };
  }
  if (state === "unknown") {
    return { kind: "unknown", title: "Unknown: not confirmed", status: "Unknown: the payment is not confirmed.",
             action: "Do not hand over the goods. Have a supervisor check the terminal; operation " + id + "." };
  }
  return null;
}

function showResult(state, result, id) {
  const shown = outcome(state, result, id);
  if (!shown) return;
  $("cancel-note").hidden = true;
  $("result").hidden = false;
  $("result").className = "panel " + shown.kind;
  $("result-title").textContent = shown.title;
  $("result-action").textContent = shown.action || "";
  $("result-action").hidden = !shown.action;
  const fields = $("result-fields");
  fields.replaceChildren();
  const rows = result ? [["Response", result.response_code + " " + (result.text || "")], ["Card", result.card],
                         ["Auth code", result.auth_code], ["RRN", result.rrn]] : [];
  if (state === "unknown") rows.push(["Operation", id]);
  for (const [name, value] of rows) {
    if (!value || !value.trim()) continue;
    const dt = document.createElement("dt"); dt.textContent = name;
    const dd = document.createElement("dd"); dd.textContent = value;
    fields.append(dt, dd);
  }
  setStatus(shown.action && shown.kind === "approved" ? shown.status + " " + shown.action : shown.status);
}

// The cashier's cancel is a request: the terminal decides, and says so
// with the operation's end.
function askCancel() {
  if (!current || cancelAsked) return;
  cancelAsked = true;
  $("cancel-note").textContent = "Cancel requested: the terminal decides.";
  $("cancel-note").hidden = false;
  api("POST", "/v1/operations/" + current + "/cancel").then((reply) => {
    if (reply.status === 409 && reply.data.error && reply.data.error.code === "settling")
      $("cancel-note").textContent = "The terminal is already cancelling the operation; wait for its answer.";
  });
}

function handle(id, type, data) {
  if (type === "progress" && data.kind === "settle") {
    // The terminal began the operation and did not end it: the gateway has
    // it cancelled; the cashier can only wait for that answer.
    $("cancel").hidden = true;
    setStatus("The terminal did not finish the operation: it is being cancelled on the terminal. Wait.");
  } else if (type === "progress" && data.kind === "cancel") {
    cancelAsked = true;  // by this page or another client of the till
    $("cancel-note").textContent = "Cancel requested: the terminal decides.";
    $("cancel-note").hidden = false;
  } else if (type === "progress") setStatus(data.text);
  else if (type === "dialog") showDialog(data);
  else if (type === "dialog_closed") $("dialog").hidden = true;
  else if (type === "receipt") { $("receipt").textContent = data.lines.join("\n"); $("receipt-box").hidden = false; }
  else if (type === "done") showResult(data.state, data.result, id);
}

// Reads the event stream to its end, resuming after the last event seen
// when the connection drops.
async function follow(id) {
  let last = 0, finished = false;
  while (!finished) {
    try {
      const headers = { "Authorization": "Bearer " + token };
      if (last) headers["Last-Event-ID"] = String(last);
      const response = await fetch("/v1/operations/" + id + "/events", { headers });
      if (!response.ok) throw new Error("events: " + response.status);
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      let buffer = "";
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
          const record = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          let type = "", data = "";
          for (const line of record.split("\n")) {
            if (line.startsWith("id: ")) last = parseInt(line.slice(4), 10);
            else if (line.startsWith("event: ")) type = line.slice(7);
            else if (line.startsWith("data: ")) data += line.slice(6);
          }
          if (!type) continue;
          handle(id, type, JSON.parse(data));
          if (type === "done") finished = true;
        }
      }
    } catch (e) {
      setStatus("Connection lost; reconnecting…");
      await new Promise((r) => setTimeout(r, 1000));
    }
    if (!finished) {
      const view = await api("GET", "/v1/operations/" + id);
      if (view.status === 200 && view.data.state !== "running" && view.data.state !== "awaiting_operator") {
        showResult(view.data.state, view.data.result, id);
        finished = true;
      }
    }
  }
  current = null;
  cancelAsked = false;
  $("pay").disabled = false;
  $("cancel").hidden = true;
}

async function pay(event) {
  event.preventDefault();
  const amount = minorUnits($("amount").value);
  if (amount === null) { setStatus("Enter the amount as 10.00."); return; }
  $("pay").disabled = true;
  $("result").hidden = true;
  $("receipt-box").hidden = true;
  $("cancel-note").hidden = true;
  cancelAsked = false;
  const body = { operation: parseInt($("operation").value, 10), amount, currency: $("currency").value };
  const key = newKey();
  setStatus("Starting…");
  let reply;
  for (let attempt = 0; attempt < 3; ++attempt) {  // the same key: never a second payment
    try { reply = await api("POST", "/v1/operations", body, { "Idempotency-Key": key }); break; }
    catch (e) { await new Promise((r) => setTimeout(r, 1000)); }
  }
  if (!reply || (reply.status !== 201 && reply.status !== 200)) {
    setStatus(reply && reply.data.error ? reply.data.error.message : "The gateway does not answer.");
    $("pay").disabled = false;
    return;
  }
  current = reply.data.id;
  $("cancel").hidden = false;
  setStatus("Follow the terminal.");
  follow(current);
}

async function refreshTerminal() {
  if (!token) return;
  const reply = await api("GET", "/v1/terminal").catch(() => null);
  const badge = $("terminal");
  if (!reply || reply.status !== 200) { badge.textContent = "terminal: ?"; badge.className = "badge"; return; }
  const up = reply.data.reachable;
  badge.textContent = reply.data.busy ? "terminal: busy" : up === false ? "terminal: down" : up ? "terminal: ready" : "terminal: idle";
  badge.className = "badge " + (up === false ? "down" : "up");
}

$("token-form").addEventListener("submit", (event) => {
  event.preventDefault();
  token = $("token").value.trim();
  sessionStorage.setItem("orvan-token", token);
  $("token-form").hidden = true;
  $("pay-form").hidden = false;
  setStatus("Ready.");
  refreshTerminal();
});
$("pay-form").addEventListener("submit", pay);
$("cancel").addEventListener("click", askCancel);

if (!token) askToken(); else refreshTerminal();
setInterval(refreshTerminal, 10000);
