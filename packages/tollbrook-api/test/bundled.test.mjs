// The single-file build, as the installed layout imports it, in the real
// runtime: one entry for the default export and both named imports.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { eventually, repoRoot, request, startDevServer } from "./dev-server.mjs";
import { assertFailure, envelopeData } from "./shapes.mjs";

const bundle = join(repoRoot, "packages/tollbrook-api/dist/tollbrook-api.js");
let server;

before(async () => {
  assert.ok(existsSync(bundle), `build the bundle first (npm run build): ${bundle}`);
  server = await startDevServer({ config: "wrangler.bundled.toml", nonce: "bundled-nonce" });
});

after(async () => {
  await server?.stop();
});

const json = { "Content-Type": "application/json" };

test("serves health with the nonce", async () => {
  assert.deepEqual(envelopeData(await request(`${server.api}/health`)), { status: "ok", nonce: "bundled-nonce" });
});

test("logRequest and isProfilingEnabled share the bundle's state", async () => {
  await request(`${server.api}/traces/profiling/enable`, { method: "POST", headers: json });
  assert.equal((await request(`${server.base}/profiling`)).json().enabled, true);
  const hello = await request(`${server.base}/hello`);
  const log = await eventually(async () => {
    const page = envelopeData(await request(`${server.api}/logs`));
    return page.logs.find((l) => l.requestId === hello.headers["x-request-id"]);
  }, "the logged request");
  assert.equal(log.path, "/hello");
});

test("without a manifest, bindings are found in env by shape", async () => {
  const put = await request(`${server.api}/kv/HIDDEN_KV/values/k`, {
    method: "PUT",
    headers: json,
    body: JSON.stringify({ value: "v" }),
  });
  assert.equal(put.status, 200, put.text);
  assert.deepEqual(envelopeData(await request(`${server.api}/kv/HIDDEN_KV/values/k`)), { value: "v" });
  assertFailure(await request(`${server.api}/kv/GREETING/keys`), 404);
  assertFailure(await request(`${server.api}/kv/COUNTER/keys`), 404);
  assertFailure(await request(`${server.api}/d1/FLOW/tables`), 404);
  assertFailure(await request(`${server.api}/workflows/COUNTER/create`, { method: "POST", headers: json, body: "{}" }), 404);
});

test("the browser's origin is refused when none were passed", async () => {
  assertFailure(await request(`${server.api}/traces/all`, { headers: { Origin: "http://127.0.0.1:5173" } }), 403);
});
