// The owner's commands beside clients without the token that ask for the
// page's bundle and never read the answer: the same calls, one every 10 ms,
// are timed alone and beside 1,000 such clients. Each asks four times at once
// (more than the kernel buffers for one connection, which a small receive
// buffer would also bring about) and is replaced after 10 s, so that 100 new
// ones arrive every second while the calls run.
// The owner's page load (the page and its bundle) is timed beside them too,
// and the kernel's send queues of their connections are added up.
// Run: node bench/never_reading.mjs   (after the build; uses build/tollbrook)
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { performance } from "node:perf_hooks";
import { ms, pause, peakRssMiB, percentile, timeCalls, withServe } from "./owner_calls.mjs";

const kClients = 1000;
const kKeptMs = 10000;
const kRequestsEach = 4;

function neverReadingClient(port, bundle, stats, running) {
  const head = `GET ${bundle} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`.repeat(kRequestsEach);
  const open = () => {
    if (!running.value) return;
    const socket = connect(port, "127.0.0.1");
    socket.on("connect", () => {
      stats.connects += 1;
      socket.write(head);
      // Node stops reading once its own buffer is full.
      socket.pause();
    });
    socket.on("error", () => {});
    stats.sockets.add(socket);
    // A paused socket never learns that the server closed it: it is
    // replaced on time, as a hostile process would do.
    setTimeout(() => {
      stats.sockets.delete(socket);
      socket.destroy();
      open();
    }, kKeptMs);
  };
  // Spread over the first period, so that about 100 arrive every second.
  setTimeout(open, Math.random() * kKeptMs);
}

const kPageLoads = 5;

// One load of the page and its bundle, bodies read whole; its time, or null.
async function loadPage(base, bundle) {
  const t0 = performance.now();
  try {
    for (const path of ["/", bundle]) {
      const response = await fetch(`${base}${path}`, { signal: AbortSignal.timeout(30000) });
      await response.arrayBuffer();
      if (!response.ok) return null;
    }
    return performance.now() - t0;
  } catch {
    return null;
  }
}

// Bytes the kernel queues to send on the server's connections of `port`.
function sendQueuedMiB(port) {
  let bytes = 0;
  const local = `:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    for (const line of readFileSync(table, "utf8").split("\n").slice(1)) {
      const [, address, , , queues] = line.trim().split(/\s+/);
      if (address?.endsWith(local)) bytes += parseInt(queues.split(":")[0], 16);
    }
  }
  return bytes / (1 << 20);
}

await withServe(async ({ base, token, port, pid }) => {
  const page = await (await fetch(`${base}/`)).text();
  const bundle = /\/assets\/index-[^"]+\.js/.exec(page)?.[0];
  if (!bundle) throw new Error("the page names no bundle");
  const alone = await timeCalls(base, token);

  const stats = { connects: 0, sockets: new Set() };
  const running = { value: true };
  for (let i = 0; i < kClients; i += 1) neverReadingClient(port, bundle, stats, running);
  await pause(kKeptMs);
  const beside = await timeCalls(base, token, () => stats.sockets.size);
  const queued = sendQueuedMiB(port);
  const loads = [];
  for (let i = 0; i < kPageLoads; i += 1) loads.push(await loadPage(base, bundle));
  running.value = false;
  for (const socket of stats.sockets) socket.destroy();

  console.log(`owner command (plugin:app|version) alone: p50 ${ms(alone.p50)}, p95 ${ms(alone.p95)} (${alone.calls} calls, ${alone.failed} failed)`);
  console.log(
    `beside ${kClients} clients that never read ${bundle}: p50 ${ms(beside.p50)}, p95 ${ms(beside.p95)} (${beside.calls} calls, ${beside.failed} failed)`,
  );
  console.log(
    `never-reading connections: ${stats.connects} opened, median ${beside.open} open at each call; server peak RSS ${peakRssMiB(pid).toFixed(0)} MiB; kernel send queues ${queued.toFixed(1)} MiB`,
  );
  const loaded = loads.filter((time) => time !== null);
  console.log(
    `owner page load (/ and ${bundle}) beside them: ${loaded.length} of ${kPageLoads} loaded, median ${loaded.length ? ms(percentile(loaded, 0.5)) : "-"}, slowest ${loaded.length ? ms(Math.max(...loaded)) : "-"}`,
  );
});
