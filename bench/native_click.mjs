// What a click costs after typing in the native window: from the X click on
// Run to the page's call carrying the query, in the D1 view over a table of
// 60 rows, with nothing typed before it, with a query typed at 8 ms a key
// and Run clicked at once, and with the query typed and Run clicked 2 s
// later. Medians of BENCH_ROUNDS_CLICK interleaved rounds (default 10).
// Run: node bench/native_click.mjs   (after the build; uses build/tollbrook,
// or TOLLBROOK_BINARY)
import { waitFor } from "../tests/e2e/harness.mjs";
import { clearEditor, elementCenter, openView, startSqlSession } from "../tests/e2e/shell/nativePage.mjs";
import { xdotool } from "../tests/e2e/shell/nativeWindow.mjs";
import { median } from "./stats.mjs";

const ROUNDS = Number(process.env.BENCH_ROUNDS_CLICK ?? 10);
const query = (i) => `SELECT ${i} AS n, 'Typed Then Clicked' AS said FROM comments WHERE id = ${i}`;

// Calls the page makes, each with the wall-clock time it was made at.
async function recordCalls(page) {
  await page.evaluate(`(() => {
    const handler = window.webkit.messageHandlers.tollbrook;
    const post = handler.postMessage.bind(handler);
    window.__sentAt = [];
    handler.postMessage = (message) => {
      const { cmd, args } = JSON.parse(message);
      if (cmd === "d1_query") window.__sentAt.push({ at: Date.now(), sql: args.sql });
      return post(message);
    };
    return true;
  })()`);
}

// Clicks Run and answers the milliseconds until the page sent `sql`.
async function clickToSent(session, run, sql) {
  const clicked = Date.now();
  xdotool(session.display, ["mousemove", "--window", session.window, String(run.x), String(run.y), "click", "1"]);
  const sent = await waitFor(async () => {
    const calls = JSON.parse(await session.page.evaluate("JSON.stringify(window.__sentAt)"));
    return calls.find((c) => c.sql === sql && c.at >= clicked) ?? null;
  }, 20000, "the query sent");
  return sent.at - clicked;
}

const session = await startSqlSession("tollbrook-bench-click-");
try {
  await openView(session.page, "D1 Databases");
  await recordCalls(session.page);
  const figures = { none: [], atOnce: [], waited: [] };
  const settle = () => new Promise((done) => setTimeout(done, 2000));
  for (let round = 0; round < ROUNDS; round++) {
    const typed = query(round * 2 + 1);
    await clearEditor(session);
    const run = await elementCenter(session.page, "[data-testid=sql-editor-header] button", "Run");
    xdotool(session.display, ["type", "--delay", "8", "--", typed]);
    figures.atOnce.push(await clickToSent(session, run, typed));
    // Once more with nothing typed since.
    await settle();
    figures.none.push(await clickToSent(session, run, typed));
    const waited = query(round * 2 + 2);
    await clearEditor(session);
    xdotool(session.display, ["type", "--delay", "8", "--", waited]);
    await settle();
    figures.waited.push(await clickToSent(session, run, waited));
  }
  console.log(
    `Run clicked in the native window, click to sent (median of ${ROUNDS} interleaved rounds): ` +
      `nothing typed ${median(figures.none)} ms, typed at 8 ms a key and clicked at once ${median(figures.atOnce)} ms, ` +
      `typed and clicked 2 s later ${median(figures.waited)} ms`,
  );
} finally {
  await session.stop();
}
