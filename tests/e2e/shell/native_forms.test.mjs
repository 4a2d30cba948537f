// Every form in the native window gets what was typed: keys typed through X
// at 8 ms a key and a click (or Tab) straight after them, in the views of a
// project under a real `wrangler dev`; what was stored is read back from
// where it is kept (.dev.vars on disk, KV through the backend) or from the
// call the page made, and compared with what was typed, over several rounds.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { waitFor } from "../harness.mjs";
import { bridgeCall, clickText, elementCenter, startProjectSession } from "./nativePage.mjs";
import { xdotool } from "./nativeWindow.mjs";

const ROUNDS = 6;

let session;
let page;

before(async () => {
  session = await startProjectSession("tollbrook-native-forms-");
  page = session.page;
  // Each call the page makes, kept in order, to see what a view sent.
  await page.evaluate(`(() => {
    const handler = window.webkit.messageHandlers.tollbrook;
    const post = handler.postMessage.bind(handler);
    window.__calls = [];
    handler.postMessage = (message) => (window.__calls.push(JSON.parse(message)), post(message));
    return true;
  })()`);
});

after(() => session?.stop());

const call = (cmd, args) => bridgeCall(page, cmd, { projectPath: session.project.dir, ...args });
const callsOf = async (cmd) => JSON.parse(await page.evaluate(`JSON.stringify(window.__calls.filter((c) => c.cmd === ${JSON.stringify(cmd)}))`));

// X input, one step after another as fast as xdotool goes: ["type", text],
// ["key", name], or ["click", point] (a point in the window).
function input(steps) {
  for (const [kind, what] of steps) {
    if (kind === "type") xdotool(session.display, ["type", "--delay", "8", "--", what]);
    else if (kind === "key") xdotool(session.display, ["key", what]);
    else xdotool(session.display, ["mousemove", "--window", session.window, String(what.x), String(what.y), "click", "1"]);
  }
}

const field = (selector) => elementCenter(page, selector);
const button = (selector, text) => elementCenter(page, selector, text);
const gone = (selector) => waitFor(() => page.evaluate(`document.querySelector(${JSON.stringify(selector)}) === null`), 20000, `${selector} closed`);

async function openView(label) {
  await clickText(page, "nav a", label);
}

describe("forms in the native window store what was typed", () => {
  test("Queues: the message typed into the JSON editor, Send Message clicked at once", async () => {
    await openView("Queues");
    await clickText(page, "aside button, button", "JOBS");
    const wrong = [];
    for (let i = 1; i <= ROUNDS; i++) {
      const typed = `{"to": "user${i}@example.com", "n": ${i}, "subject": "Order 100${i} shipped today"}`;
      const before = (await callsOf("queue_send")).length;
      const editor = await field("main .cm-content");
      input([["click", editor]]);
      xdotool(session.display, ["key", "ctrl+a", "BackSpace"]);
      await waitFor(() => page.evaluate(`document.querySelector("main .cm-placeholder") !== null`), 5000, "an empty editor");
      const send = await button("main button", "Send Message");
      input([["type", typed], ["click", send]]);
      const sent = await waitFor(async () => (await callsOf("queue_send"))[before] ?? null, 10000, `message ${i} sent`).catch(() => null);
      if (sent === null) {
        wrong.push({ typed, sent: null, shown: await page.evaluate(`document.querySelector("main .cm-content")?.textContent ?? null`) });
        continue;
      }
      const message = typeof sent.args.message === "string" ? sent.args.message : JSON.stringify(sent.args.message);
      let same = false;
      try {
        same = JSON.stringify(JSON.parse(message)) === JSON.stringify(JSON.parse(typed));
      } catch {
        same = false;
      }
      if (!same) wrong.push({ typed, sent: message });
    }
    assert.deepEqual(wrong, []);
  });

  // Add Variable: type Key, then to Value by a click or by Tab, type Value, click Add.
  for (const move of ["click", "Tab"]) {
    test(`Secrets & Variables: Add Variable, to Value by ${move}, read back from .dev.vars`, async () => {
      await openView("Secrets & Variables");
      await clickText(page, "button", ".dev.vars");
      const wrong = [];
      for (let i = 1; i <= ROUNDS; i++) {
        const key = `FAST_${move.toUpperCase()}_${String(i).padStart(2, "0")}_TOKEN`;
        const value = `sk_live_${i}${"abcdefghijklmnopqrstuvwxyz".slice(i)}_${i * 7919}`;
        await clickText(page, "button", "Add Variable");
        const keyField = await field("[role=dialog] input[aria-label=Key]");
        input([["click", keyField]]);
        const valueField = await field("[role=dialog] input[aria-label=Value]");
        const add = await button("[role=dialog] button[type=submit]", "Add");
        input([["type", key], move === "Tab" ? ["key", "Tab"] : ["click", valueField], ["type", value], ["click", add]]);
        await gone("[role=dialog]").catch(() => clickText(page, "[role=dialog] button", "Cancel"));
        const stored = await waitFor(() => {
          const text = readFileSync(join(session.project.dir, ".dev.vars"), "utf8");
          const line = text.split("\n").find((l) => l.startsWith(`FAST_${move.toUpperCase()}_${String(i).padStart(2, "0")}`));
          return line ?? null;
        }, 10000, `variable ${i} in .dev.vars`).catch(() => "nothing");
        const want = [`${key}=${value}`, `${key}="${value}"`];
        if (!want.includes(stored)) wrong.push({ typed: `${key}=${value}`, stored });
      }
      assert.deepEqual(wrong, []);
    });
  }

  for (const move of ["click", "Tab"]) {
    test(`Workers KV: Add Key, to Value by ${move}, read back from KV`, async () => {
      await openView("Workers KV");
      const wrong = [];
      for (let i = 1; i <= ROUNDS; i++) {
        const key = `fast:${move.toLowerCase()}:${i}`;
        const value = `value ${i} typed, then ${move.toLowerCase()} at once, ${"xyz".repeat(i)} end`;
        await clickText(page, "button", "Add Key");
        await waitFor(() => page.evaluate(`document.activeElement?.placeholder === "Enter key name..."`), 10000, "the key field focused");
        const valueField = await field('[role=dialog] textarea[placeholder="Enter value (text or JSON)..."]');
        const add = await button("[role=dialog] button", "Add Key");
        input([["type", key], move === "Tab" ? ["key", "Tab"] : ["click", valueField], ["type", value], ["click", add]]);
        await gone("[role=dialog]").catch(() => clickText(page, "[role=dialog] button", "Cancel"));
        const stored = await waitFor(async () => {
          const answer = await call("kv_get", { namespace: "KV", key });
          return answer.ok && answer.body !== null ? answer.body : null;
        }, 10000, `key ${i} in KV`).catch(() => null);
        if (stored !== value) wrong.push({ key, typed: value, stored });
      }
      assert.deepEqual(wrong, []);
    });
  }

  test("Workers KV: Edit, new value typed, Save clicked at once", async () => {
    await openView("Workers KV");
    assert.equal((await call("kv_put", { namespace: "KV", key: "fast:edit", value: "before" })).ok, true);
    await clickText(page, "header button", "Refresh");
    const wrong = [];
    for (let i = 1; i <= ROUNDS; i++) {
      const value = `edited value ${i}: ${"the quick brown fox jumps over the lazy dog".slice(0, 20 + i * 3)} done`;
      await clickText(page, 'button[aria-label="Edit fast:edit"]', "");
      const valueField = await field('[role=dialog] textarea[placeholder="Enter value..."]');
      input([["click", valueField]]);
      xdotool(session.display, ["key", "ctrl+a", "BackSpace"]);
      await waitFor(() => page.evaluate(`document.querySelector('[role=dialog] textarea')?.value === ""`), 5000, "an empty value");
      const save = await button("[role=dialog] button", "Save");
      input([["type", value], ["click", save]]);
      await gone("[role=dialog]").catch(() => clickText(page, "[role=dialog] button", "Cancel"));
      const answer = await call("kv_get", { namespace: "KV", key: "fast:edit" });
      if (answer.body !== value) wrong.push({ typed: value, stored: answer.body });
    }
    assert.deepEqual(wrong, []);
  });

  test("R2: the prefix typed into the filter, Refresh clicked at once", async () => {
    await openView("R2 Storage");
    const filter = await field('input[placeholder="Filter by prefix..."]');
    const wrong = [];
    for (let i = 1; i <= ROUNDS; i++) {
      const typed = `docs/20${20 + i}/reports/q${i}/`;
      input([["click", filter]]);
      xdotool(session.display, ["key", "ctrl+a", "BackSpace"]);
      await waitFor(() => page.evaluate(`document.querySelector('input[placeholder="Filter by prefix..."]').value === ""`), 5000, "an empty filter");
      const refresh = await button("header button", "Refresh");
      input([["type", typed], ["click", refresh]]);
      // What the field kept, and the prefix of the last listing once it settles.
      await new Promise((done) => setTimeout(done, 1500));
      const kept = await page.evaluate(`document.querySelector('input[placeholder="Filter by prefix..."]').value`);
      const listings = await callsOf("r2_list");
      const listed = listings.at(-1)?.args?.prefix ?? null;
      if (kept !== typed || listed !== typed) wrong.push({ typed, kept, listed });
    }
    assert.deepEqual(wrong, []);
  });
});
