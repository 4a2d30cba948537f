// What a key costs the page in the native window: keys typed through X
// faster than the page takes them (xdotool, no delay) into the SQL editor of
// the D1 and the Hyperdrive view, each over a table of 60 rows, and, in turn
// with each run, into a bare textarea laid over the same page (what a key
// costs WebKit here at all). WebKitGTK hands the page the next key only once
// it has taken the last, so the time between two keydowns in the page is the
// cost of one key. Medians of BENCH_ROUNDS_KEYS runs (default 7) of 80 keys.
// Run: node bench/native_keys.mjs   (after the build; uses build/tollbrook,
// or TOLLBROOK_BINARY)
import { waitFor } from "../tests/e2e/harness.mjs";
import { clearEditor, openView, startSqlSession } from "../tests/e2e/shell/nativePage.mjs";
import { xdotool } from "../tests/e2e/shell/nativeWindow.mjs";

// Types TEXT where the focus is and answers the median gap between keydowns.
async function perKey(session, text) {
  await session.page.evaluate(`(() => {
    window.__keyTimes = [];
    if (!window.__keyTimer) {
      window.__keyTimer = true;
      window.addEventListener("keydown", () => window.__keyTimes.push(performance.now()), true);
    }
    return true;
  })()`);
  xdotool(session.display, ["type", "--delay", "0", "--", text]);
  const times = JSON.parse(
    await waitFor(async () => {
      const json = await session.page.evaluate("JSON.stringify(window.__keyTimes)");
      return JSON.parse(json).length >= text.length ? json : null;
    }, 60000, "every key in the page"),
  );
  // The first gaps come before the keys have queued up.
  return median(times.slice(1).map((t, i) => t - times[i]).slice(5));
}

// A bare textarea over the page, focused by a click.
async function bareTextarea(session) {
  await session.page.evaluate(`(() => {
    let area = document.getElementById("bench-bare");
    if (!area) {
      area = document.createElement("textarea");
      area.id = "bench-bare";
      area.style.cssText = "position:fixed;left:8px;top:8px;width:400px;height:80px;z-index:99999";
      document.body.append(area);
    }
    area.value = "";
    return true;
  })()`);
  xdotool(session.display, ["mousemove", "--window", session.window, "100", "40", "click", "1"]);
}

async function removeTextarea(session) {
  await session.page.evaluate(`(document.getElementById("bench-bare")?.remove(), true)`);
}
import { median } from "./stats.mjs";

const ROUNDS = Number(process.env.BENCH_ROUNDS_KEYS ?? 7);
// Lower case and spaces only: one keydown a character, no Shift.
const TEXT = "select author from comments where id between seven and nine order by author limit ten";
const KEYS = 80;

const session = await startSqlSession("tollbrook-bench-keys-");
try {
  const text = TEXT.slice(0, KEYS);
  const results = [];
  for (const view of ["D1 Databases", "Hyperdrive"]) {
    await openView(session.page, view);
    const editor = [];
    const bare = [];
    for (let round = 0; round < ROUNDS; round++) {
      await clearEditor(session);
      editor.push(await perKey(session, text));
      await bareTextarea(session);
      bare.push(await perKey(session, text));
      await removeTextarea(session);
    }
    results.push({ view, editor: median(editor), bare: median(bare) });
  }
  for (const { view, editor, bare } of results) {
    console.log(
      `${view}: SQL editor ${editor.toFixed(1)} ms a key, bare textarea ${bare.toFixed(1)} ms a key ` +
        `(median gap between keydowns, ${KEYS} keys queued, ${ROUNDS} runs)`,
    );
  }
} finally {
  await session.stop();
}
