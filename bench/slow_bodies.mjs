// The owner's commands beside clients without the token that send request
// bodies one byte every 2 s: the same calls, one every 10 ms, are timed alone
// and beside 1,000 such clients, each of which comes back within 2 s of its
// connection being closed, so that they keep arriving while the calls run.
// Run: node bench/slow_bodies.mjs   (after the build; uses build/tollbrook)
import { connect } from "node:net";
import { ms, pause, timeCalls, withServe } from "./owner_calls.mjs";

const kSlowClients = 1000;
const kTrickleMs = 2000;

// One client that keeps a request body coming, as a hostile local process would.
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

await withServe(async ({ base, token, port }) => {
  const alone = await timeCalls(base, token);

  const stats = { connects: 0, closed: 0, sockets: new Set() };
  const running = { value: true };
  for (let i = 0; i < kSlowClients; i += 1)
    slowClient(port, i % 2 === 0 ? "/x" : "/ipc/plugin%3Aapp%7Cversion", stats, running);
  await pause(3000);
  const beside = await timeCalls(base, token, () => stats.sockets.size);
  running.value = false;
  for (const socket of stats.sockets) socket.destroy();

  console.log(`owner command (plugin:app|version) alone: p50 ${ms(alone.p50)}, p95 ${ms(alone.p95)} (${alone.calls} calls, ${alone.failed} failed)`);
  console.log(
    `beside ${kSlowClients} slow-body clients: p50 ${ms(beside.p50)}, p95 ${ms(beside.p95)} (${beside.calls} calls, ${beside.failed} failed; target p95 <= 100 ms)`,
  );
  console.log(
    `slow-body connections: ${stats.connects} opened, ${stats.closed} closed by the server or failed, median ${beside.open} open (connected or connecting) at each call`,
  );
});
