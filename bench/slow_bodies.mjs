// The owner's commands beside clients without the token that send request
// bodies one byte every 2 s: the same calls, one every 10 ms, are timed alone
// and beside 1,000 such clients, each of which comes back within 2 s of its
// connection being closed, so that they keep arriving while the calls run.
// Run: node bench/slow_bodies.mjs   (after the build; uses build/tollbrook)
import { connect } from "node:net";
import { performance } from "node:perf_hooks";
import { startServe, tempDir } from "../tests/e2e/harness.mjs";

const kSlowClients = 1000;
const kCalls = 500;
const kTrickleMs = 2000;

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};

async function call(base, token) {
  const response = await fetch(`${base}/ipc/${encodeURIComponent("plugin:app|version")}`, {
    method: "POST",
    headers: { "X-Tollbrook-Token": token, "Content-Type": "application/json" },
    body: "{}",
    signal: AbortSignal.timeout(10000),
  });
  await response.text();
  return response.ok;
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// `open()` tells how many slow-body connections are open right now.
async function timeCalls(base, token, open = () => 0) {
  for (let i = 0; i < 20; i += 1) await call(base, token);
  const times = [];
  const opened = [];
  let failed = 0;
  for (let i = 0; i < kCalls; i += 1) {
    await pause(10);
    opened.push(open());
    const t0 = performance.now();
    const ok = await call(base, token).catch(() => false);
    times.push(performance.now() - t0);
    if (!ok) failed += 1;
  }
  return { p50: percentile(times, 0.5), p95: percentile(times, 0.95), failed, open: percentile(opened, 0.5) };
}

// One client that keeps a request body coming, the way the reproducer does.
function slowClient(port, path, stats, running) {
  const head = `POST ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: 100000\r\n\r\n`;
  const open = () => {
    if (!running.value) return;
    const socket = connect(port, "127.0.0.1");
    let timer;
    socket.on("connect", () => {
      stats.connects += 1;
      socket.write(head);
      timer = setInterval(() => socket.write("x"), kTrickleMs);
    });
    socket.on("data", () => {});
    socket.on("error", () => {});
    socket.on("close", () => {
      clearInterval(timer);
      stats.closed += 1;
      setTimeout(open, Math.random() * kTrickleMs);
    });
    stats.sockets.add(socket);
    socket.on("close", () => stats.sockets.delete(socket));
  };
  open();
}

const { path: home, remove } = tempDir("tollbrook-bench-");
const app = await startServe(home);
try {
  const url = new URL(app.url);
  const base = url.origin;
  const token = url.searchParams.get("token");
  const alone = await timeCalls(base, token);

  const stats = { connects: 0, closed: 0, sockets: new Set() };
  const running = { value: true };
  for (let i = 0; i < kSlowClients; i += 1)
    slowClient(Number(url.port), i % 2 === 0 ? "/x" : "/ipc/plugin%3Aapp%7Cversion", stats, running);
  await pause(3000);
  const beside = await timeCalls(base, token, () => stats.sockets.size);
  running.value = false;
  for (const socket of stats.sockets) socket.destroy();

  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`owner command (plugin:app|version) alone: p50 ${ms(alone.p50)}, p95 ${ms(alone.p95)} (${kCalls} calls, ${alone.failed} failed)`);
  console.log(
    `beside ${kSlowClients} slow-body clients: p50 ${ms(beside.p50)}, p95 ${ms(beside.p95)} (${kCalls} calls, ${beside.failed} failed; target p95 <= 100 ms)`,
  );
  console.log(
    `slow-body connections: ${stats.connects} opened, ${stats.closed} closed by the server or failed, median ${beside.open} open (connected or connecting) at each call`,
  );
} finally {
  await app.stop();
  remove();
}
