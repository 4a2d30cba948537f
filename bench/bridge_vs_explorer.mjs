// The storage commands through the browser-mode bridge, side by side with the
// runtime's own explorer API on the same dev server, which serves the same
// data, and with the worker route the bridge calls, asked directly; then the
// program's threads, resident memory and exit time.
// Every side is read by the same plain keep-alive client and timed until its
// last byte arrived; no side's answer is parsed inside the timed part.
// Prints medians and ratios; nothing here passes or fails.
// Run: node bench/bridge_vs_explorer.mjs   (after the build; uses build/tollbrook)
// BENCH_ROUNDS sets the interleaved rounds per figure (default 300); BENCH_ONLY,
// a pattern, keeps only the figures whose names match it.
import { cpSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { freePort, repoRoot, startServe, tempDir } from "../tests/e2e/harness.mjs";
import { median } from "./stats.mjs";

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 300);
const KEYS = 10_000;
// The page the KV view gets when it sends no limit; the explorer is asked for the same.
const KV_PAGE = 50;
const ROWS = 1_000;
const OBJECT_BYTES = 1 << 20;
const KV_ID = "project-kv";
const D1_ID = "00000000-0000-4000-8000-0000000000d1";
const BUCKET = "project-bucket";

const ms = (value) => `${value.toFixed(2)} ms`;

function procStatus(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(status)[1]);
  return { threads: field("Threads"), rssMiB: field("VmRSS") / 1024 };
}

async function timed(action) {
  const started = performance.now();
  await action();
  return performance.now() - started;
}

// One exchange on a kept-alive connection; answers the body's bytes.
const keptAlive = new http.Agent({ keepAlive: true, maxSockets: 1 });
function exchange(url, { method = "GET", headers = {}, body } = {}) {
  return new Promise((done, fail) => {
    const request = http.request(url, { method, headers, agent: keptAlive }, (response) => {
      const chunks = [];
      response.on("data", (chunk) => chunks.push(chunk));
      response.on("end", () => {
        const bytes = chunks.length === 1 ? chunks[0] : Buffer.concat(chunks);
        if (response.statusCode < 200 || response.statusCode > 299) {
          fail(new Error(`${method} ${url}: HTTP ${response.statusCode} ${bytes.toString().slice(0, 200)}`));
        } else {
          done(bytes);
        }
      });
      response.on("error", fail);
    });
    request.on("error", fail);
    request.end(body);
  });
}
const jsonInit = (value) => ({
  method: "POST",
  headers: { "Content-Type": "application/json" },
  body: JSON.stringify(value),
});

// The per-start secret the program gave this dev server, from the private
// file beside its wrapper worker (under this run's own temporary home).
function apiSecret(root) {
  const stack = [root];
  while (stack.length > 0) {
    const dir = stack.pop();
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.isDirectory() && entry.name !== "node_modules") stack.push(join(dir, entry.name));
      else if (entry.name === "start-vars.json") return JSON.parse(readFileSync(join(dir, entry.name), "utf8")).TOLLBROOK_SECRET;
    }
  }
  throw new Error(`no start-vars.json under ${root}`);
}

const home = tempDir("tollbrook-bench-");
const project = join(home.path, "project");
cpSync(join(repoRoot, "tests/fixtures/worker-project"), project, { recursive: true });
const app = await startServe(home.path);
const call = (name, args = {}) => app.call(name, { projectPath: project, ...args });
const appUrl = new URL(app.url);
const token = appUrl.searchParams.get("token");
// The bridge call the page makes, read as bytes.
const bridge = (name, args = {}) =>
  exchange(`${appUrl.origin}/ipc/${encodeURIComponent(name)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Tollbrook-Token": token },
    body: JSON.stringify({ projectPath: project, ...args }),
  });
let failed = false;
try {
  const idleBeforeServer = procStatus(app.child.pid);
  const port = await freePort();
  await call("start_wrangler", { extraArgs: `--port ${port}` });
  const dev = `http://127.0.0.1:${port}`;
  const explorer = (path, init) => exchange(`${dev}/cdn-cgi/explorer/api${path}`, init);
  const secret = apiSecret(home.path);
  const route = (path, init = {}) =>
    exchange(`${dev}/__tollbrook${path}`, { ...init, headers: { ...init.headers, "X-Tollbrook-Secret": secret } });

  // Seed: 10,000 keys, a table of 1,000 rows, a 1 MiB text and a 1 MiB
  // binary object, a workflow instance.
  let next = 0;
  await Promise.all(
    Array.from({ length: 16 }, async () => {
      for (let i = next++; i < KEYS; i = next++) {
        await call("kv_put", { namespace: "KV", key: `key-${String(i).padStart(5, "0")}`, value: "v" });
      }
    }),
  );
  await call("d1_query", { database: "DB", sql: "CREATE TABLE IF NOT EXISTS rows (id INTEGER PRIMARY KEY, label TEXT)" });
  await call("d1_query", {
    database: "DB",
    sql: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${ROWS}) INSERT INTO rows (label) SELECT 'row ' || i FROM n`,
  });
  const blob = join(home.path, "blob.bin");
  const bytes = Buffer.alloc(OBJECT_BYTES);
  for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 2654435761) >>> 24;
  writeFileSync(blob, bytes);
  await call("r2_upload", { bucket: "BUCKET", key: "blob.bin", source: blob });
  // Text as a preview gets it: lines, a few quotes and non-ASCII letters.
  const line = 'Tollbrook "preview" line of plain text, naïve café ☕ and more words.\n';
  const text = join(home.path, "blob.txt");
  writeFileSync(text, line.repeat(Math.ceil(OBJECT_BYTES / Buffer.byteLength(line))).slice(0, OBJECT_BYTES));
  await call("r2_upload", { bucket: "BUCKET", key: "blob.txt", source: text });
  const flow = JSON.parse((await bridge("workflow_create", { binding: "FLOW", payload: {} })).toString()).id;

  // Cursors are read outside the timed part: each side's walk is timed page
  // by page, and the walk's time is the sum.
  const walk = async (page, cursorOf) => {
    let total = 0;
    let cursor = null;
    do {
      let answer;
      total += await timed(async () => {
        answer = await page(cursor);
      });
      cursor = cursorOf(JSON.parse(answer.toString()));
    } while (cursor);
    return total;
  };
  const ourCursor = (page) => (page.list_complete ? null : page.cursor);
  const explorerCursor = (page) => page.result_info?.cursor || null;
  const query = (cursor) => (cursor ? `&cursor=${encodeURIComponent(cursor)}` : "");

  const sql = `SELECT * FROM rows LIMIT ${ROWS}`;
  const figures = [
    {
      name: `KV, ${KEYS} keys paged to the end by ${KV_PAGE}`,
      target: 1.2,
      rounds: Math.max(5, Math.round(ROUNDS / 30)),
      walk: true,
      bridge: () => walk((cursor) => bridge("kv_list", { namespace: "KV", cursor }), ourCursor),
      route: () => walk((cursor) => route(`/kv/KV/keys${cursor ? `?cursor=${encodeURIComponent(cursor)}` : ""}`), (p) => ourCursor(p.data)),
      explorer: () =>
        walk((cursor) => explorer(`/storage/kv/namespaces/${KV_ID}/keys?limit=${KV_PAGE}${query(cursor)}`), explorerCursor),
    },
    {
      name: `kv_list, first page of ${KV_PAGE}`,
      target: 1.2,
      routeTarget: 1.1,
      bridge: () => bridge("kv_list", { namespace: "KV" }),
      route: () => route("/kv/KV/keys"),
      explorer: () => explorer(`/storage/kv/namespaces/${KV_ID}/keys?limit=${KV_PAGE}`),
    },
    {
      name: "kv_get",
      target: 1.2,
      routeTarget: 1.1,
      bridge: () => bridge("kv_get", { namespace: "KV", key: "key-00042" }),
      route: () => route("/kv/KV/values/key-00042"),
      explorer: () => explorer(`/storage/kv/namespaces/${KV_ID}/values/key-00042`),
    },
    {
      name: `d1_query, ${ROWS} rows`,
      target: 1.2,
      bridge: () => bridge("d1_query", { database: "DB", sql }),
      route: () => route("/d1/DB/query", jsonInit({ sql })),
      explorer: () => explorer(`/d1/database/${D1_ID}/raw`, jsonInit({ sql })),
    },
    {
      name: "workflow status",
      target: 1.2,
      routeTarget: 1.1,
      bridge: () => bridge("workflow_get_status", { binding: "FLOW", instanceId: flow }),
      route: () => route(`/workflows/FLOW/${flow}/status`),
      explorer: () => explorer(`/workflows/project-flow/instances/${flow}`),
    },
    {
      name: "R2, 1 MiB text object preview",
      target: 1.5,
      bridge: () => bridge("r2_get_content", { bucket: "BUCKET", key: "blob.txt", maxSize: 2 * OBJECT_BYTES }),
      route: () => route("/r2/BUCKET/objects/blob.txt"),
      explorer: () => explorer(`/r2/buckets/${BUCKET}/objects/blob.txt`),
    },
    {
      name: "R2, 1 MiB binary object preview",
      target: 1.5,
      bridge: () => bridge("r2_get_content", { bucket: "BUCKET", key: "blob.bin", maxSize: 2 * OBJECT_BYTES }),
      route: () => route("/r2/BUCKET/objects/blob.bin"),
      explorer: () => explorer(`/r2/buckets/${BUCKET}/objects/blob.bin`),
    },
  ];

  const ratios = [];
  const only = process.env.BENCH_ONLY ? new RegExp(process.env.BENCH_ONLY) : null;
  for (const figure of figures.filter((f) => !only || only.test(f.name))) {
    const sides = ["bridge", "route", "explorer"];
    for (let i = 0; i < 5; i += 1) for (const side of sides) await figure[side]();
    const times = { bridge: [], route: [], explorer: [] };
    const rounds = figure.rounds ?? ROUNDS;
    for (let i = 0; i < rounds; i += 1) {
      // Each side goes first in turn, so no side always follows the same one.
      for (let j = 0; j < sides.length; j += 1) {
        const side = sides[(i + j) % sides.length];
        times[side].push(figure.walk ? await figure[side]() : await timed(figure[side]));
      }
    }
    const [bridgeMs, routeMs, explorerMs] = sides.map((side) => median(times[side]));
    const ratio = bridgeMs / explorerMs;
    const overRoute = bridgeMs / routeMs;
    ratios.push(ratio <= figure.target && overRoute <= (figure.routeTarget ?? Infinity));
    const routeTarget = figure.routeTarget ? `, target <= ${figure.routeTarget}` : "";
    console.log(
      `${figure.name} (medians of ${rounds} interleaved rounds):\n` +
        `  bridge ${ms(bridgeMs)}, worker route alone ${ms(routeMs)}, explorer ${ms(explorerMs)}\n` +
        `  bridge/route ${overRoute.toFixed(2)}${routeTarget}; bridge/explorer ${ratio.toFixed(2)} (target <= ${figure.target}); route/explorer ${(routeMs / explorerMs).toFixed(2)}`,
    );
  }

  // Memory: idle with the dev server up, then after 1,000 mixed calls.
  const calls = [
    () => call("kv_get", { namespace: "KV", key: "key-00007" }),
    () => call("kv_list", { namespace: "KV" }),
    () => call("d1_query", { database: "DB", sql }),
    () => call("r2_get_content", { bucket: "BUCKET", key: "blob.bin" }),
    () => call("get_wrangler_status"),
    () => call("r2_list", { bucket: "BUCKET" }),
  ];
  const idle = procStatus(app.child.pid);
  for (let i = 0; i < 1000; i += 4) await Promise.all([0, 1, 2, 3].map((j) => calls[(i + j) % calls.length]()));
  await new Promise((r) => setTimeout(r, 500));
  const busy = procStatus(app.child.pid);
  console.log(`threads: ${busy.threads} (idle before the dev server: ${idleBeforeServer.threads}; target <= 40)`);
  console.log(
    `resident memory: ${busy.rssMiB.toFixed(1)} MiB after 1,000 mixed calls, ${idle.rssMiB.toFixed(1)} MiB idle, growth ${(busy.rssMiB - idle.rssMiB).toFixed(1)} MiB (target <= 10)`,
  );
  console.log(`ratios at or under target: ${ratios.every(Boolean) ? "all" : "not all"}`);
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  keptAlive.destroy();
  await app.stop();
  home.remove();
}

// Exit with browser connections open: a kept-alive connection after an
// answered call, and an event stream.
const exitTimes = [];
for (let run = 0; run < 5; run += 1) {
  const quiet = tempDir("tollbrook-bench-");
  const served = await startServe(quiet.path);
  try {
    const url = new URL(served.url);
    const token = url.searchParams.get("token");
    const agent = new http.Agent({ keepAlive: true });
    await new Promise((done, fail) => {
      const req = http.request(
        `${url.origin}/ipc/plugin%3Aapp%7Cversion`,
        { method: "POST", agent, headers: { "X-Tollbrook-Token": token, "Content-Type": "application/json" } },
        (res) => res.resume().on("end", done),
      );
      req.on("error", fail);
      req.end("{}");
    });
    await new Promise((done, fail) => {
      http
        .get(`${url.origin}/ipc/events?token=${token}`, (res) => {
          res.once("data", done);
        })
        .on("error", fail);
    });
    const exited = new Promise((done) => served.child.once("exit", done));
    const started = performance.now();
    served.child.kill("SIGTERM");
    await exited;
    exitTimes.push(performance.now() - started);
    agent.destroy();
  } finally {
    await served.stop();
    quiet.remove();
  }
}
console.log(`exit with a kept-alive connection and an event stream open: median ${ms(median(exitTimes))} (target <= 200 ms)`);
if (failed) process.exitCode = 1;
