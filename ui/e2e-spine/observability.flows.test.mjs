// Request observability against the real backend in browser mode and a real
// `wrangler dev` behind the generated wrapper on the canonical fixture: the
// commands end to end (logs, binding traces, statistics, the profiling
// switch, replay), then the request logs, console logs, profiler and Workers
// AI views in Debian's chromium, with screenshots of each.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { freePort, waitFor } from "../../tests/e2e/harness.mjs";
import { makeFlow, makeProject, SHOT_SIZES, shootSizes, startSpine, stopSpine } from "./harness.mjs";
import { answerPathPrompt } from "./pageSteps.mjs";

const START_TIMEOUT_MS = 120_000;

let missing = null;
let serve;
let context;
let page;
let project;
let pageUrl;
let devPort;
// A listener on another port that a redirect points at; a replay must never reach it.
let elsewhere;
let elsewhereHits = 0;

const worker = (path, init) => fetch(`http://127.0.0.1:${devPort}${path}`, init);

let spine;
// The second project of the flows that switch tabs, with its server's port.
let second;
const secondCall = (name, args = {}) => serve.call(name, { projectPath: second.dir, ...args });
const firstTab = () => page.getByRole("tab", { name: /^worker-project:/ });
const secondTab = () => page.getByRole("tab", { name: /^second-project/ });

before(async () => {
  spine = await startSpine("tollbrook-observability-");
  ({ missing, serve, pageUrl, project, context, page } = spine);
  if (missing) return;
  await serve.call("add_project", { path: project.dir });
  // The free port goes to the start itself too: without it the server takes the configured one.
  const extraArgs = `--port ${await freePort()}`;
  await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs });
  await serve.call("start_wrangler", { projectPath: project.dir, extraArgs });
  const status = await waitFor(
    async () => {
      const current = await serve.call("get_wrangler_status", { projectPath: project.dir });
      return current.ready ? current : null;
    },
    START_TIMEOUT_MS,
    "the dev server to be ready",
  );
  devPort = status.port;
  elsewhere = createServer((_, res) => {
    elsewhereHits += 1;
    res.end("reached");
  });
  await new Promise((done) => elsewhere.listen(0, "127.0.0.1", done));
});

after(async () => {
  if (second) await secondCall("stop_wrangler").catch(() => {});
  elsewhere?.close();
  await stopSpine(spine);
});

const flow = makeFlow(test, () => missing);
const call = (name, args = {}) => serve.call(name, { projectPath: project.dir, ...args });

async function shootAtSizes(t, name) {
  for (const path of await shootSizes(page, name, { settleMs: 300 })) t.diagnostic(`screenshot: ${path}`);
}

async function openView(label) {
  await page.getByRole("link", { name: label }).first().click();
}

describe("observability commands on a real dev server", () => {
  flow("records requests with their KV and D1 calls, counts them and clears them", async () => {
    await call("clear_logs");
    await call("clear_traces");
    await call("enable_profiling");
    assert.equal(await call("get_profiling_status"), true);
    await (await worker("/kv?key=missing")).text();
    await (await worker("/d1")).text();

    const logs = await waitFor(async () => {
      const result = await call("get_logs", { limit: 50 });
      return result.logs.length >= 2 ? result.logs : null;
    }, 10_000, "two logged requests");
    const byPath = (path) => logs.find((log) => log.path.split("?")[0] === path);
    for (const [path, type] of [["/kv", "kv"], ["/d1", "d1"]]) {
      const log = byPath(path);
      assert.ok(log, `${path} is logged`);
      const traces = await waitFor(async () => {
        const result = await call("get_traces", { requestId: log.requestId });
        return result.traces.length > 0 ? result.traces : null;
      }, 10_000, `the traces of ${path}`);
      assert.equal(traces[0].type, type);
    }
    const filtered = await call("get_logs", { limit: 50, pathFilter: "/d1" });
    assert.deepEqual(filtered.logs.map((log) => log.path), ["/d1"]);
    assert.equal(byPath("/kv").path, "/kv?key=missing", "the query stays in the path");

    const stats = await call("get_trace_stats");
    assert.ok(stats.byType.kv.count >= 1 && stats.byType.d1.count >= 1, JSON.stringify(stats));
    assert.ok(stats.kvMisses >= 1);
    const all = await call("get_all_traces");
    assert.ok(all.some((trace) => trace.type === "kv") && all.some((trace) => trace.type === "d1"));

    await call("clear_logs");
    await call("clear_traces");
    assert.equal((await call("get_logs")).logs.length, 0);
    assert.equal((await call("get_trace_stats")).totalTraces, 0);
    await call("disable_profiling");
    assert.equal(await call("get_profiling_status"), false);
  });

  flow("replays a POST with its body and stops at a redirect off the dev server", async () => {
    const echoed = await call("replay_request", {
      payload: { method: "post", path: "/echo", headers: { "content-type": "text/plain" }, body: "hello" },
    });
    assert.equal(echoed.status, 200);
    assert.equal(echoed.body, "POST hello");

    const target = `http://127.0.0.1:${elsewhere.address().port}/`;
    const away = await call("replay_request", {
      payload: { method: "GET", path: `/away?to=${encodeURIComponent(target)}`, headers: {}, body: null },
    });
    assert.equal(away.status, 302);
    assert.equal(away.headers.location, target);
    assert.equal(elsewhereHits, 0);

    await assert.rejects(
      call("replay_request", { payload: { method: "GET", path: "@example.invalid/x", headers: {} } }),
      /^Error: API request failed: Request to http:\/\/127\.0\.0\.1:\d+@example\.invalid\/x failed: /,
    );
  });
});

describe("observability views", () => {
  flow("opens the project with its server running", async () => {
    await page.setViewportSize(SHOT_SIZES[0]);
    await page.goto(pageUrl);
    await page.getByText("Welcome to Tollbrook").or(page.getByRole("tab", { name: project.name })).first().waitFor();
    if (!(await page.getByRole("tab", { selected: true, name: project.name }).isVisible())) {
      await page.getByRole("button", { name: "Open Project" }).click();
      await page.getByRole("dialog", { name: "Projects" }).getByRole("button", { name: "Open" }).click();
      const input = page.getByTestId("path-prompt-input");
      await input.waitFor();
      await input.fill(project.dir);
      await page.getByRole("button", { name: "OK", exact: true }).click();
    }
    await page.getByRole("tab", { selected: true, name: project.name }).waitFor();
    await page.getByTestId("server-status").filter({ hasText: "Running" }).waitFor({ timeout: 30_000 });
  });

  flow("request logs list, detail and replay", async (t) => {
    await worker("/echo", { method: "POST", headers: { "content-type": "application/json" }, body: '{"note":"from the flow"}' });
    await worker("/kv?key=greeting");
    await worker("/missing");
    await openView("Request Logs");
    const rows = page.getByTestId("request-row");
    await rows.first().waitFor({ timeout: 15_000 });
    await waitFor(async () => (await rows.count()) >= 3, 10_000, "three listed requests");

    await page.getByRole("button", { name: "all" }).nth(1).click();
    await page.getByRole("option", { name: "4xx" }).click();
    await waitFor(async () => (await rows.count()) === 1, 10_000, "only the 404 listed");
    await page.getByRole("button", { name: "Reset filters" }).click();
    await waitFor(async () => (await rows.count()) >= 3, 10_000, "all requests again");

    await rows.filter({ hasText: "/kv?key=greeting" }).waitFor();
    // Newest first: the request just made, not the earlier replay.
    await rows.filter({ hasText: "/echo" }).first().click();
    await page.getByText('"note": "from the flow"').first().waitFor();
    await page.getByRole("button", { name: "Replay" }).click();
    const replayed = page.getByTestId("replay-response");
    await replayed.waitFor({ timeout: 15_000 });
    await replayed.getByText("200", { exact: true }).waitFor();
    await replayed.getByText('POST {"note":"from the flow"}').waitFor();
    await replayed.scrollIntoViewIfNeeded();
    await shootAtSizes(t, "request-logs");
  });

  flow("console logs with a level filter", async (t) => {
    await worker("/error");
    await openView("Console Logs");
    const output = page.getByTestId("console-output");
    await output.getByText("worker-project GET /error").first().waitFor({ timeout: 15_000 });
    await shootAtSizes(t, "console-logs");
    await page.getByRole("button", { name: "all" }).click();
    await page.getByRole("option", { name: "Error" }).click();
    await output.getByText("worker-project failing on purpose").first().waitFor({ timeout: 10_000 });
    const levels = await page.getByTestId("console-row").evaluateAll((rows) => rows.map((row) => row.dataset.level));
    assert.ok(levels.length > 0 && levels.every((level) => level === "error"), levels.join(","));
    await shootAtSizes(t, "console-logs-errors");
  });

  flow("profiler: switch, statistics and a request's timeline", async (t) => {
    await openView("Profiler");
    const start = page.getByRole("button", { name: "Start Profiling" }).first();
    const stop = page.getByRole("main").getByRole("button", { name: "Stop", exact: true });
    await start.or(stop).first().waitFor();
    await shootAtSizes(t, "profiler-paused");
    if (await start.isVisible()) await start.click();
    await stop.waitFor();
    await worker("/kv?key=profiled");
    await worker("/d1");
    const requests = page.getByTestId("profiler-request");
    const profiled = requests.filter({ hasText: "/kv?key=profiled" });
    await profiled.waitFor({ timeout: 15_000 });
    await profiled.click();
    const traceRow = page.getByTestId("trace-row").first();
    await traceRow.waitFor({ timeout: 15_000 });
    await page.getByText("Total Calls").waitFor();
    await page.getByText("Legend:").waitFor();
    await traceRow.click();
    await page.getByTestId("trace-detail").getByText("MISS").waitFor();
    await shootAtSizes(t, "profiler");
  });

  flow("Workers AI shows how to add a binding when the project has none", async (t) => {
    await openView("Workers AI");
    await page.getByText("No AI Binding Configured").waitFor();
    await page.getByText('binding = "AI"').waitFor();
    await shootAtSizes(t, "workers-ai-no-binding");
  });

  flow("a second project opens in a tab of its own, with its own server", async () => {
    // A second copy of the project under its own name.
    mkdirSync(join(spine.work.path, "second"));
    second = makeProject(join(spine.work.path, "second"));
    const config = join(second.dir, "wrangler.toml");
    writeFileSync(config, readFileSync(config, "utf8").replace(/^name = "[^"]+"/m, 'name = "second-project"'));
    await serve.call("add_project", { path: second.dir });
    const extraArgs = `--port ${await freePort()}`;
    await secondCall("set_project_extra_args", { extraArgs });
    await secondCall("start_wrangler", { extraArgs });
    const status = await waitFor(
      async () => {
        const current = await secondCall("get_wrangler_status");
        if (!current.running) throw new Error(`the second dev server stopped: ${JSON.stringify(current)}`);
        return current.ready ? current : null;
      },
      START_TIMEOUT_MS,
      "the second dev server to be ready",
    );
    second.port = status.port;
    await page.getByRole("button", { name: "New tab" }).click();
    await page.getByRole("button", { name: "Open Project" }).click();
    await page.getByRole("dialog", { name: "Projects" }).getByRole("button", { name: "Open" }).click();
    await answerPathPrompt(page, second.dir);
    await page.getByRole("tab", { selected: true, name: /^second-project/ }).waitFor();
    await page.getByTestId("server-status").filter({ hasText: "Running" }).waitFor({ timeout: 30_000 });
    await firstTab().click();
    await page.getByRole("tab", { selected: true, name: /^worker-project:/ }).waitFor();
  });

  flow("a D1 answer asked in one project's tab never lands in another's, nor deletes there", async (t) => {
    assert.ok(second?.port, "the second project did not start");
    const stock = (projectPath, sql) => serve.call("d1_query", { projectPath, database: "DB", sql });
    for (const [dir, names] of [[project.dir, ["a", "b", "c"]], [second.dir, ["s1", "s2", "s3"]]]) {
      await stock(dir, "CREATE TABLE IF NOT EXISTS stock (id INTEGER PRIMARY KEY, name TEXT)");
      await stock(dir, `INSERT OR REPLACE INTO stock (id, name) VALUES ${names.map((n, i) => `(${i + 1}, '${n}')`).join(", ")}`);
    }
    // The first project's rows, after a count that keeps its runtime busy a while.
    const slow =
      "SELECT id, name FROM stock WHERE (SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000000) SELECT i FROM n)) > 0 ORDER BY id";
    const timed = Date.now();
    await stock(project.dir, slow);
    const slowMs = Date.now() - timed;
    t.diagnostic(`the slow statement takes ${slowMs} ms`);

    await firstTab().click();
    // D1: the first project's late answer never lands in the second's tab.
    const shownRows = () =>
      page.getByTestId("data-table").locator("tbody tr").evaluateAll((rows) =>
        rows.map((row) => [...row.querySelectorAll("td")].slice(1).map((td) => td.innerText.trim())));
    const waitForRows = async (expected) => {
      for (const until = Date.now() + 15_000; Date.now() < until; await page.waitForTimeout(100)) {
        if (JSON.stringify(await shownRows()) === JSON.stringify(expected)) return;
      }
      assert.deepEqual(await shownRows(), expected);
    };
    await openView("D1 Databases");
    await page.getByRole("complementary").getByRole("button", { name: "stock", exact: true }).click();
    await waitForRows([["1", "a"], ["2", "b"], ["3", "c"]]);
    await page.locator(".cm-content").focus();
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText(slow);
    const ran = Date.now();
    await page.getByRole("button", { name: "Run", exact: true }).click();
    await secondTab().click();
    await waitForRows([["1", "s1"], ["2", "s2"], ["3", "s3"]]);
    await page.waitForTimeout(Math.max(0, ran + 2 * slowMs + 1000 - Date.now()));
    assert.deepEqual(await shownRows(), [["1", "s1"], ["2", "s2"], ["3", "s3"]]);
    await page.getByTestId("data-table").locator("tbody tr").nth(1).getByRole("checkbox", { name: "Select row" }).click();
    await page.getByRole("button", { name: "Delete", exact: true }).first().click();
    await page.getByRole("alertdialog", { name: "Delete 1 row?" }).getByRole("button", { name: "Delete" }).click();
    await page.getByText("Deleted 1 rows").first().waitFor();
    assert.deepEqual((await stock(second.dir, "SELECT id, name FROM stock ORDER BY id")).rows, [[1, "s1"], [3, "s3"]]);
    assert.deepEqual((await stock(project.dir, "SELECT id, name FROM stock ORDER BY id")).rows, [[1, "a"], [2, "b"], [3, "c"]]);
  });

  flow("a request picked in one project's tab is neither shown nor replayed in another's", async () => {
    assert.ok(second?.port, "the second project did not start");
    // A request that changes state, picked in the first project.
    await firstTab().click();
    await worker("/counter", { method: "POST", body: "picked in the first project" });
    await openView("Request Logs");
    await page.getByTestId("request-row").filter({ hasText: "/counter" }).first().click();
    await page.getByText("picked in the first project").first().waitFor();
    await page.getByRole("button", { name: "Replay" }).waitFor();
    await secondTab().click();
    await page.getByRole("tab", { selected: true, name: /^second-project/ }).waitFor();
    await page.getByText("No requests logged yet").waitFor();
    // Also after a refresh of the second project's list.
    await page.waitForTimeout(3500);
    await page.getByText("Select a request").waitFor();
    assert.equal(await page.getByText("picked in the first project").count(), 0);
    assert.equal(await page.getByRole("button", { name: "Replay" }).count(), 0);
    assert.equal(await page.getByTestId("request-row").count(), 0);

    // Nothing reached the second server: no request logged, its counter never made.
    const logged = await secondCall("get_logs", { limit: 50 });
    assert.deepEqual(logged.logs.map((log) => log.path), []);
    const counter = await fetch(`http://127.0.0.1:${second.port}/do?name=project&op=read`);
    assert.deepEqual(await counter.json(), {});
  });
});
