// The storage commands through the browser-mode bridge, side by side with the
// runtime's own explorer API on the same dev server, which serves the same
// data; then the program's threads, resident memory and exit time.
// Prints figures and ratios; nothing here passes or fails.
// Run: node bench/bridge_vs_explorer.mjs   (after the build; uses build/tollbrook)
// BENCH_ROUNDS sets the interleaved rounds per figure (default 300).
import { cpSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { freePort, repoRoot, startServe, tempDir } from "../tests/e2e/harness.mjs";

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 300);
const KEYS = 10_000;
const ROWS = 1_000;
const OBJECT_BYTES = 1 << 20;
const KV_ID = "project-kv";
const D1_ID = "00000000-0000-4000-8000-0000000000d1";
const BUCKET = "project-bucket";

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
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

async function explorerCall(base, path, init = {}) {
  const response = await fetch(`${base}/cdn-cgi/explorer/api${path}`, init);
  const body = await response.arrayBuffer();
  if (!response.ok) throw new Error(`explorer ${path}: HTTP ${response.status} ${Buffer.from(body).toString().slice(0, 200)}`);
  return body;
}

const home = tempDir("tollbrook-bench-");
const project = join(home.path, "project");
cpSync(join(repoRoot, "tests/fixtures/worker-project"), project, { recursive: true });
const app = await startServe(home.path);
const call = (name, args = {}) => app.call(name, { projectPath: project, ...args });
let failed = false;
try {
  const idleBeforeServer = procStatus(app.child.pid);
  const port = await freePort();
  await call("start_wrangler", { extraArgs: `--port ${port}` });
  const dev = `http://127.0.0.1:${port}`;

  // Seed: 10,000 keys, a table of 1,000 rows, a 1 MiB binary object.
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

  const sql = `SELECT * FROM rows LIMIT ${ROWS}`;
  const figures = [
    {
      name: `KV, ${KEYS} keys paged to the end`,
      target: 1.2,
      bridge: async () => {
        let cursor = null;
        do {
          const page = await call("kv_list", { namespace: "KV", cursor });
          cursor = page.list_complete ? null : page.cursor;
        } while (cursor);
      },
      explorer: async () => {
        let cursor = null;
        do {
          const page = JSON.parse(
            Buffer.from(
              await explorerCall(dev, `/storage/kv/namespaces/${KV_ID}/keys${cursor ? `?cursor=${encodeURIComponent(cursor)}` : ""}`),
            ).toString(),
          );
          cursor = page.result_info?.cursor || null;
        } while (cursor);
      },
    },
    {
      name: "kv_list, first page",
      target: 1.2,
      bridge: () => call("kv_list", { namespace: "KV" }),
      explorer: () => explorerCall(dev, `/storage/kv/namespaces/${KV_ID}/keys`),
    },
    {
      name: "kv_get",
      target: 1.2,
      bridge: () => call("kv_get", { namespace: "KV", key: "key-00042" }),
      explorer: () => explorerCall(dev, `/storage/kv/namespaces/${KV_ID}/values/key-00042`),
    },
    {
      name: `d1_query, ${ROWS} rows`,
      target: 1.2,
      bridge: () => call("d1_query", { database: "DB", sql }),
      explorer: () =>
        explorerCall(dev, `/d1/database/${D1_ID}/raw`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ sql }),
        }),
    },
    {
      name: "R2, 1 MiB object preview",
      target: 1.5,
      bridge: () => call("r2_get_content", { bucket: "BUCKET", key: "blob.bin" }),
      explorer: () => explorerCall(dev, `/r2/buckets/${BUCKET}/objects/blob.bin`),
    },
  ];

  const ratios = [];
  for (const figure of figures) {
    for (let i = 0; i < 5; i += 1) {
      await figure.bridge();
      await figure.explorer();
    }
    const bridge = [];
    const explorer = [];
    for (let i = 0; i < ROUNDS; i += 1) {
      bridge.push(await timed(figure.bridge));
      explorer.push(await timed(figure.explorer));
    }
    const ratio = median(bridge) / median(explorer);
    ratios.push(ratio);
    console.log(
      `${figure.name}: bridge ${ms(median(bridge))}, explorer ${ms(median(explorer))}, ratio ${ratio.toFixed(2)} (target <= ${figure.target})`,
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
  console.log(`ratios at or under target: ${ratios.every((r, i) => r <= figures[i].target) ? "all" : "not all"}`);
} catch (error) {
  failed = true;
  console.error(error);
} finally {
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
