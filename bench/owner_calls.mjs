// What the door benchmarks share: the owner's own command, timed one call
// every 10 ms, alone or beside clients without the token.
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";
import { startServe, tempDir } from "../tests/e2e/harness.mjs";

const kCalls = 500;

export const pause = (ms) => new Promise((r) => setTimeout(r, ms));

export const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};

export const ms = (value) => `${value.toFixed(1)} ms`;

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

// `open()` tells how many of the other clients' connections are open right
// now. A server that keeps failing the calls would take 10 s a call: the run
// ends after two minutes and says how many calls it made.
export async function timeCalls(base, token, open = () => 0) {
  // Warming up a server that fails the calls gains nothing.
  for (let i = 0; i < 20; i += 1) if (!(await call(base, token).catch(() => false))) break;
  const times = [];
  const opened = [];
  let failed = 0;
  const until = performance.now() + 120000;
  for (let i = 0; i < kCalls && performance.now() < until; i += 1) {
    await pause(10);
    opened.push(open());
    const t0 = performance.now();
    const ok = await call(base, token).catch(() => false);
    times.push(performance.now() - t0);
    if (!ok) failed += 1;
  }
  return {
    p50: percentile(times, 0.5),
    p95: percentile(times, 0.95),
    calls: times.length,
    failed,
    open: percentile(opened, 0.5),
  };
}

// Runs `run` against the program in browser mode and stops it after.
export async function withServe(run) {
  const { path: home, remove } = tempDir("tollbrook-bench-");
  const app = await startServe(home);
  try {
    const url = new URL(app.url);
    const token = url.searchParams.get("token");
    return await run({ base: url.origin, token, port: Number(url.port), pid: app.child.pid });
  } finally {
    await app.stop();
    remove();
  }
}

// The most memory the process has held so far, in MiB.
export function peakRssMiB(pid) {
  const kib = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1];
  return kib ? Number(kib) / 1024 : NaN;
}
