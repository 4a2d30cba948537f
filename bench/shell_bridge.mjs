// Speed of the browser-mode bridge: cold start to the first answered command,
// and the median round trip of a command over loopback HTTP.
// Run: node bench/shell_bridge.mjs   (after the build; uses build/tollbrook)
import { performance } from "node:perf_hooks";
import { startServe, tempDir } from "../tests/e2e/harness.mjs";

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function call(base, token, name) {
  const response = await fetch(`${base}/ipc/${encodeURIComponent(name)}`, {
    method: "POST",
    headers: { "X-Tollbrook-Token": token, "Content-Type": "application/json" },
    body: "{}",
  });
  await response.text();
  return response.ok;
}

const coldStarts = [];
let roundTrips = [];
for (let run = 0; run < 5; run += 1) {
  const { path: home, remove } = tempDir("tollbrook-bench-");
  const started = performance.now();
  const app = await startServe(home);
  try {
    const url = new URL(app.url);
    const base = url.origin;
    const token = url.searchParams.get("token");
    while (!(await call(base, token, "plugin:app|version"))) {}
    coldStarts.push(performance.now() - started);
    if (run === 0) {
      for (let i = 0; i < 50; i += 1) await call(base, token, "plugin:app|version");
      for (let i = 0; i < 1000; i += 1) {
        const t0 = performance.now();
        await call(base, token, "plugin:app|version");
        roundTrips.push(performance.now() - t0);
      }
    }
  } finally {
    await app.stop();
    remove();
  }
}
console.log(`browser mode cold start to first answered command: median ${median(coldStarts).toFixed(1)} ms (${coldStarts.length} runs)`);
console.log(`browser mode command round trip (plugin:app|version): median ${(median(roundTrips) * 1000).toFixed(0)} us (${roundTrips.length} calls)`);
