// The result table with large results in Debian's chromium against the real
// backend and a real `wrangler dev`: time from Run to the first page, beside
// the runtime's own explorer page on the same dev server running the same
// statement in its query tab (from its Run to its result grid), the same
// d1_query through the bridge alone and the explorer's query route alone;
// and the time to sort a column (the explorer's grid has no peer for it).
// For 10,000 and 100,000 rows; medians of BENCH_ROUNDS_SQL interleaved
// rounds (default 7).
// Run: node bench/sql_results.mjs   (after the build; uses build/tollbrook,
// or TOLLBROOK_BINARY, and TOLLBROOK_E2E_UI_DIST for a newer page)
import { performance } from "node:perf_hooks";
import { join } from "node:path";
import { freePort } from "../tests/e2e/harness.mjs";
import { answerPathPrompt, launchBrowser, makeProject, startBackend } from "../ui/e2e-spine/harness.mjs";
import { median } from "./stats.mjs";

const SIZES = [10_000, 100_000];
const D1_ID = "00000000-0000-4000-8000-0000000000d1";
const ROUNDS = Number(process.env.BENCH_ROUNDS_SQL ?? 7);
const backend = await startBackend("tollbrook-bench-sql-");
if (backend.skipReason) {
  console.log(`skipped: ${backend.skipReason}`);
  await backend.serve?.stop();
  backend.work?.remove();
  process.exit(0);
}
const { serve, proxy, pageUrl, work } = backend;
const project = makeProject(work.path);
const call = (name, args) => serve.call(name, { projectPath: project.dir, ...args });
let context;

try {
  context = await launchBrowser(join(work.path, "profile"));
  const page = context.pages()[0] ?? (await context.newPage());
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(pageUrl);
  await page.getByRole("button", { name: "Open Project" }).click();
  await page.getByRole("dialog", { name: "Projects" }).getByRole("button", { name: "Open" }).click();
  await answerPathPrompt(page, project.dir);
  const devPort = await freePort();
  const dev = `http://127.0.0.1:${devPort}`;
  await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: `--port ${devPort}` });
  await page.getByRole("button", { name: "Start Server" }).first().click();
  await page.getByRole("dialog", { name: "Start Dev Server" }).getByRole("button", { name: "Start Server" }).click();
  await page.getByText("Server Running").waitFor({ timeout: 180_000 });
  await page.getByRole("button", { name: "Close", exact: true }).last().click();

  for (const rows of SIZES) {
    const table = `big_${rows}`;
    const sql = (text) => call("d1_query", { database: "DB", sql: text });
    for (let attempt = 0; ; attempt += 1) {
      try {
        await sql(`CREATE TABLE IF NOT EXISTS ${table} (id INTEGER PRIMARY KEY, name TEXT, amount REAL)`);
        break;
      } catch (error) {
        if (attempt > 5) throw error;
        await new Promise((r) => setTimeout(r, 1000));
      }
    }
    await sql(
      `INSERT OR REPLACE INTO ${table} WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ${rows}) ` +
        `SELECT x, 'name ' || x, (x * 7919) % 100000 / 100.0 FROM c`,
    );
  }

  await page.getByRole("navigation").getByRole("link", { name: /^D1 Databases/ }).click();
  await page.locator(".cm-content").waitFor();

  const editor = page.locator(".cm-content");
  const setStatement = async (text) => {
    await editor.click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText(text);
  };
  const run = () => page.getByRole("button", { name: "Run", exact: true }).click();

  // The explorer's D1 page in a tab of its own, with its query tab open.
  const explorer = await context.newPage();
  await explorer.setViewportSize({ width: 1280, height: 800 });
  await explorer.goto(`${dev}/cdn-cgi/explorer/d1/${D1_ID}`);
  await explorer.getByText("New Query").first().click();
  const explorerEditor = explorer.locator(".cm-content").last();
  await explorerEditor.waitFor();
  const explorerRun = explorer.getByRole("button", { name: "Run", exact: true });
  const explorerStatement = async (text) => {
    await explorerEditor.click();
    await explorer.keyboard.press("Control+A");
    await explorer.keyboard.insertText(text);
  };
  // Its result tab is labelled with the columns and rows, "Query • 3 x 100000".
  const explorerResult = (columns, rows) => explorer.getByText(new RegExp(`\\b${columns}\\s*x\\s*${rows}\\b`)).first();
  const explorerRoute = (sql) =>
    fetch(`${dev}/cdn-cgi/explorer/api/d1/database/${D1_ID}/raw`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ sql }),
    }).then((response) => response.arrayBuffer());
  for (const rows of SIZES) {
    const sql = `SELECT * FROM big_${rows}`;
    const badge = page.getByText(`${rows.toLocaleString("en-US")} rows`, { exact: true });
    const header = page.getByTestId("data-table").locator("th", { hasText: "amount" });
    const firstCell = page.getByTestId("data-table").locator("tbody tr").first().locator("td").nth(1);
    const times = { bridge: [], route: [], firstPage: [], explorer: [], sort: [] };
    // Each page is brought to the front for its turn: a page in the
    // background gets its frames throttled.
    const explorerOnce = async () => {
      await explorer.bringToFront();
      // A small result first, so the result waited for is the new one.
      await explorerStatement("SELECT 1 AS one");
      await explorerRun.click();
      await explorerResult(1, 1).waitFor({ timeout: 60_000 });
      await explorerResult(3, rows).waitFor({ state: "detached", timeout: 60_000 });
      await explorerStatement(sql);
      const started = performance.now();
      await explorerRun.click();
      await explorerResult(3, rows).waitFor({ timeout: 300_000 });
      times.explorer.push(performance.now() - started);
    };
    const oursOnce = async () => {
      await page.bringToFront();
      // A small result first, so the badge waited for is the new one.
      await setStatement("SELECT 1 AS one");
      await run();
      await badge.waitFor({ state: "detached", timeout: 60_000 });
      await setStatement(sql);
      const started = performance.now();
      await run();
      await badge.waitFor({ timeout: 300_000 });
      times.firstPage.push(performance.now() - started);

      const before = await firstCell.innerText();
      const sortStarted = performance.now();
      await header.click();
      await page.waitForFunction(
        ([text]) => document.querySelector('[data-testid="data-table"] tbody tr td:nth-child(2)')?.textContent !== text,
        [before],
        { timeout: 120_000 },
      );
      times.sort.push(performance.now() - sortStarted);
      await header.click();
      await header.click();
    };
    await explorerOnce(); // its code and caches warm
    times.explorer.length = 0;
    for (let round = 0; round < ROUNDS; round += 1) {
      // The same statement through the bridge alone and through the
      // explorer's route alone, to tell backend time from page time.
      const direct = performance.now();
      await serve.call("d1_query", { projectPath: project.dir, database: "DB", sql });
      times.bridge.push(performance.now() - direct);
      const routed = performance.now();
      await explorerRoute(sql);
      times.route.push(performance.now() - routed);
      // The two pages take turns at going first.
      const sides = [oursOnce, explorerOnce];
      for (const side of round % 2 === 0 ? sides : sides.reverse()) await side();
    }
    const [ours, peer] = [median(times.firstPage), median(times.explorer)];
    console.log(
      `${rows} rows: first page ${ours.toFixed(0)} ms, explorer page ${peer.toFixed(0)} ms, ratio ${(ours / peer).toFixed(2)} ` +
        `(d1_query through the bridge alone ${median(times.bridge).toFixed(0)} ms, explorer route alone ${median(times.route).toFixed(0)} ms), ` +
        `sort ${median(times.sort).toFixed(0)} ms (medians of ${ROUNDS} interleaved rounds)`,
    );
  }
} finally {
  await call("stop_wrangler", {}).catch(() => {});
  await context?.close().catch(() => {});
  await proxy?.stop();
  await serve.stop();
  work.remove();
}
