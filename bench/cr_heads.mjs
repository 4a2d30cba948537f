// The owner's commands, each on a new connection (so through the head gate),
// beside clients without the token whose request heads never end: each sends
// a request line and then carriage returns, 64 at a time every 5 ms, until
// the gate closes it, and comes back at once. The same calls, one every
// 10 ms, are timed alone and beside 150 and 250 such clients.
// Run: node bench/cr_heads.mjs   (after the build; uses build/tollbrook)
import { request } from "node:http";
import { connect } from "node:net";
import { performance } from "node:perf_hooks";
import { ms, pause, percentile, withServe } from "./owner_calls.mjs";

const kCalls = 300;
const kEveryMs = 5;
const crs = "\r".repeat(64);

function callOnNewConnection(port, token) {
  return new Promise((done) => {
    const req = request(
      {
        host: "127.0.0.1",
        port,
        method: "POST",
        path: `/ipc/${encodeURIComponent("plugin:app|version")}`,
        agent: false,
        headers: { "X-Tollbrook-Token": token, "Content-Type": "application/json", "Content-Length": 2 },
        timeout: 10000,
      },
      (res) => {
        res.resume();
        res.on("end", () => done(res.statusCode === 200));
      },
    );
    req.on("error", () => done(false));
    req.on("timeout", () => req.destroy());
    req.end("{}");
  });
}

async function timeNewConnectionCalls(port, token) {
  const times = [];
  let failed = 0;
  for (let i = 0; i < kCalls; i += 1) {
    await pause(10);
    const t0 = performance.now();
    if (!(await callOnNewConnection(port, token))) failed += 1;
    times.push(performance.now() - t0);
  }
  return { p50: percentile(times, 0.5), p95: percentile(times, 0.95), failed };
}

function crClient(port, running, sockets) {
  if (!running.value) return;
  const socket = connect(port, "127.0.0.1");
  sockets.add(socket);
  socket.setNoDelay(true);
  let timer;
  socket.on("connect", () => {
    socket.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Pad: `);
    timer = setInterval(() => socket.write(crs), kEveryMs);
  });
  socket.on("data", () => {});
  socket.on("error", () => {});
  socket.on("close", () => {
    clearInterval(timer);
    sockets.delete(socket);
    crClient(port, running, sockets);
  });
}

await withServe(async ({ token, port }) => {
  const alone = await timeNewConnectionCalls(port, token);
  console.log(`owner command on a new connection alone: p50 ${ms(alone.p50)}, p95 ${ms(alone.p95)} (${alone.failed} failed)`);
  for (const count of [150, 250]) {
    const running = { value: true };
    const sockets = new Set();
    for (let i = 0; i < count; i += 1) crClient(port, running, sockets);
    await pause(3000);
    const beside = await timeNewConnectionCalls(port, token);
    running.value = false;
    for (const socket of sockets) socket.destroy();
    console.log(
      `beside ${count} clients sending CRs: p50 ${ms(beside.p50)}, p95 ${ms(beside.p95)} (${beside.failed} failed; ${(beside.p95 / alone.p95).toFixed(1)}x quiet p95)`,
    );
    await pause(1000);
  }
});
