// What a key costs the page in the native window: keys typed through X
// faster than the page takes them (xdotool, no delay) into the SQL editor of
// the D1 and the Hyperdrive view, each over a table of 60 rows. WebKitGTK
// hands the page the next key only once it has taken the last, so the time
// between two keydowns in the page is the page's cost of one key. Medians of
// BENCH_ROUNDS_KEYS runs (default 7) of 80 keys.
// Run: node bench/native_keys.mjs   (after the build; uses build/tollbrook,
// or TOLLBROOK_BINARY)
import { waitFor } from "../tests/e2e/harness.mjs";
import { clearEditor, openView, startSqlSession } from "../tests/e2e/shell/nativePage.mjs";
import { xdotool } from "../tests/e2e/shell/nativeWindow.mjs";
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
    const gaps = [];
    for (let round = 0; round < ROUNDS; round++) {
      await clearEditor(session);
      await session.page.evaluate(`(() => {
        const seen = (window.__keyTimes = []);
        if (!window.__keyTimer) {
          window.__keyTimer = true;
          window.addEventListener("keydown", () => window.__keyTimes.push(performance.now()), true);
        }
        return seen.length;
      })()`);
      xdotool(session.display, ["type", "--delay", "0", "--", text]);
      const times = JSON.parse(
        await waitFor(async () => {
          const json = await session.page.evaluate("JSON.stringify(window.__keyTimes)");
          return JSON.parse(json).length >= text.length ? json : null;
        }, 60000, "every key in the page"),
      );
      // The first gaps come before the keys have queued up.
      const between = times.slice(1).map((t, i) => t - times[i]).slice(5);
      gaps.push(median(between));
    }
    results.push({ view, perKey: median(gaps) });
  }
  for (const { view, perKey } of results) {
    console.log(`${view}: ${perKey.toFixed(2)} ms a key (median gap between keydowns, ${KEYS} keys queued, ${ROUNDS} runs)`);
  }
} finally {
  await session.stop();
}
