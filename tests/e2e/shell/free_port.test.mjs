// The shared port helper of the node tests: the port it hands out stays
// reserved by the kernel (our side of a closed connection in TIME_WAIT), so
// nothing else is given it before the component under test binds it by number.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer } from "node:net";
import { test } from "node:test";
import { freePort } from "../harness.mjs";

const TIME_WAIT = "06";

function loopbackStates(port) {
  const local = `0100007F:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  return readFileSync("/proc/net/tcp", "utf8")
    .split("\n")
    .slice(1)
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields[1] === local)
    .map((fields) => fields[3]);
}

test("a free port is held in TIME_WAIT yet a server that names it listens at once", async () => {
  const port = await freePort();
  assert.ok(loopbackStates(port).includes(TIME_WAIT), `states of ${port}: ${loopbackStates(port)}`);
  const server = createServer();
  await new Promise((done, fail) => {
    server.once("error", fail);
    server.listen(port, "127.0.0.1", done);
  });
  await new Promise((done) => server.close(done));
});
