// Request observability against the real backend in browser mode and a real
// `wrangler dev` behind the generated wrapper on the canonical fixture: the
// commands end to end (logs, binding traces, statistics, the profiling
// switch, replay), then the request logs, console logs, profiler and Workers
// AI views in Debian's chromium, with screenshots of each.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";
import { freePort, waitFor } from "../../tests/e2e/harness.mjs";
import { makeFlow, SHOT_SIZES, shootSizes, startSpine, stopSpine } from "./harness.mjs";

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

before(async () => {
  spine = await startSpine("tollbrook-observability-");
  ({ missing, serve, pageUrl, project, context, page } = spine);
  if (missing) return;
  await serve.call("add_project", { path: project.dir });
  await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: `--port ${await freePort()}` });
  await serve.call("start_wrangler", { projectPath: project.dir });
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
});
