// The inspection API in the real runtime: one `wrangler dev` on the test
// worker (development layout), shared by every case in this file.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { SECRET, eventually, request, startDevServer } from "./dev-server.mjs";
import {
  R2_OBJECT_FIELDS,
  REQUEST_LOG_FIELDS,
  TRACE_FIELDS,
  WORKFLOW_STATUS_FIELDS,
  assertFailure,
  assertRecord,
  envelopeData,
} from "./shapes.mjs";

const UI_ORIGIN = "http://127.0.0.1:5173";
const NATIVE_ORIGIN = "tollbrook://localhost";
const NONCE = "nonce-7f3a9c";
const JSON_HEADERS = { "Content-Type": "application/json" };

let server;
let api;

before(async () => {
  server = await startDevServer({ origins: [UI_ORIGIN, NATIVE_ORIGIN], nonce: NONCE });
  api = server.api;
});

after(async () => {
  await server?.stop();
});

const get = (path, headers = {}) => request(`${api}${path}`, { headers });
const send = (method, path, body, headers = JSON_HEADERS) =>
  request(`${api}${path}`, {
    method,
    headers,
    body: body === undefined ? undefined : typeof body === "string" || Buffer.isBuffer(body) ? body : JSON.stringify(body),
  });
const post = (path, body) => send("POST", path, body);

describe("health", () => {
  test("answers with the nonce the backend passed", async () => {
    const data = envelopeData(await get("/health"));
    assert.deepEqual(data, { status: "ok", nonce: NONCE });
  });
});

describe("who may call", () => {
  const port = () => server.port;
  const refused = [
    { name: "foreign Host", path: "/health", headers: () => ({ Host: `evil.example:${port()}` }) },
    { name: "rebinding Host with loopback prefix", path: "/health", headers: () => ({ Host: `127.0.0.1.evil.example:${port()}` }) },
    { name: "loopback Host at another port", path: "/health", headers: () => ({ Host: `127.0.0.1:${port() + 1}` }) },
    { name: "loopback Host without port", path: "/health", headers: () => ({ Host: "localhost" }) },
    { name: "X-Forwarded-For", path: "/health", headers: () => ({ "X-Forwarded-For": "203.0.113.7" }) },
    { name: "Forwarded", path: "/health", headers: () => ({ Forwarded: "for=203.0.113.7" }) },
    { name: "X-Forwarded-Host", path: "/health", headers: () => ({ "X-Forwarded-Host": "abc.trycloudflare.com" }) },
    { name: "Via", path: "/health", headers: () => ({ Via: "1.1 proxy" }) },
    { name: "tunnel ray id", path: "/health", headers: () => ({ "Cf-Ray": "8a1b2c3d4e5f-AMS" }) },
    { name: "relayed connecting address", path: "/health", headers: () => ({ "CF-Connecting-IP": "203.0.113.7" }) },
    { name: "foreign Origin on a read", path: "/traces/all", headers: () => ({ Origin: "http://evil.example" }) },
    { name: "Origin of another local port", path: "/traces/all", headers: () => ({ Origin: "http://127.0.0.1:9" }) },
    { name: "null Origin", path: "/traces/all", headers: () => ({ Origin: "null" }) },
  ];
  for (const c of refused) {
    test(`refuses ${c.name}`, async () => {
      assertFailure(await get(c.path, c.headers()), 403);
    });
  }

  // Host and CF-Connecting-IP are the caller's own choice: on a dev server
  // bound beyond loopback a remote caller sends exactly these.
  const forged = () => ({ Host: `127.0.0.1:${port()}`, "CF-Connecting-IP": "127.0.0.1" });
  const unauthenticated = [
    { name: "no secret", headers: () => ({ ...forged(), "X-Tollbrook-Secret": null }) },
    { name: "an empty secret", headers: () => ({ ...forged(), "X-Tollbrook-Secret": "" }) },
    { name: "a wrong secret of the same length", headers: () => ({ ...forged(), "X-Tollbrook-Secret": "0".repeat(SECRET.length) }) },
    { name: "a prefix of the secret", headers: () => ({ ...forged(), "X-Tollbrook-Secret": SECRET.slice(0, -1) }) },
  ];
  for (const c of unauthenticated) {
    test(`refuses a forged loopback caller with ${c.name}`, async () => {
      for (const path of ["/health", "/kv/KV/keys", "/traces/all"]) {
        const reply = await get(path, c.headers());
        assertFailure(reply, 403);
        assert.match(reply.text, /secret/);
      }
      const write = await send("PUT", "/kv/KV/values/unauthenticated", { value: "x" }, { ...JSON_HEADERS, ...c.headers() });
      assertFailure(write, 403);
      assert.equal(envelopeData(await get("/kv/KV/values/unauthenticated")).value, null);
    });
  }

  test("accepts the secret from an allowed origin", async () => {
    const reply = await get("/health", { Origin: UI_ORIGIN, "X-Tollbrook-Secret": SECRET });
    assert.equal(reply.status, 200, reply.text);
  });

  test("accepts every loopback spelling of this server", async () => {
    for (const host of [`127.0.0.1:${port()}`, `localhost:${port()}`, `LocalHost:${port()}`, `[::1]:${port()}`]) {
      const reply = await get("/health", { Host: host });
      assert.equal(reply.status, 200, `Host ${host}: ${reply.text}`);
    }
  });

  const crossSite = [
    { name: "text/plain POST", method: "POST", path: "/logs/clear", type: "text/plain" },
    { name: "form POST", method: "POST", path: "/traces/profiling/enable", type: "application/x-www-form-urlencoded" },
    { name: "multipart POST", method: "POST", path: "/queues/logs/clear", type: "multipart/form-data; boundary=x" },
    { name: "POST without a type", method: "POST", path: "/logs/clear", type: undefined },
    { name: "DELETE without a type", method: "DELETE", path: "/kv/KV/values/guarded", type: undefined },
    { name: "KV PUT as text", method: "PUT", path: "/kv/KV/values/guarded", type: "text/plain", body: '{"value":"x"}' },
    { name: "R2 PUT without the upload header", method: "PUT", path: "/r2/BUCKET/objects/guarded", type: "text/plain", body: "x" },
  ];
  for (const c of crossSite) {
    test(`refuses ${c.name} and changes nothing`, async () => {
      const headers = c.type === undefined ? {} : { "Content-Type": c.type };
      assertFailure(await send(c.method, c.path, c.body, headers), 403);
    });
  }

  test("refused writes left no trace", async () => {
    assert.equal(envelopeData(await get("/kv/KV/values/guarded")).value, null);
    assertFailure(await get("/r2/BUCKET/objects/guarded"), 404);
    assert.equal(envelopeData(await get("/traces/profiling/status")).enabled, false);
  });

  test("upload header does not open other routes to raw bodies", async () => {
    const reply = await send("POST", "/logs/clear", "x", { "Content-Type": "text/plain", "X-Tollbrook-Upload": "1" });
    assertFailure(reply, 403);
  });

  test("JSON with a charset parameter counts as JSON", async () => {
    const reply = await send("POST", "/logs/clear", undefined, { "Content-Type": "application/json; charset=utf-8" });
    assert.equal(reply.status, 200, reply.text);
  });
});

describe("cross-origin access", () => {
  test("grants the dashboard's origins and nobody else, never *", async () => {
    for (const origin of [UI_ORIGIN, NATIVE_ORIGIN]) {
      const reply = await get("/traces/all", { Origin: origin });
      assert.equal(reply.status, 200);
      assert.equal(reply.headers["access-control-allow-origin"], origin);
      assert.match(String(reply.headers.vary), /Origin/);
    }
    const plain = await get("/traces/all");
    assert.equal(plain.headers["access-control-allow-origin"], undefined);
  });

  test("answers the preflight of an allowed origin only", async () => {
    const preflight = (origin) =>
      request(`${api}/do/COUNTER/hex/00/x`, {
        method: "OPTIONS",
        headers: {
          Origin: origin,
          "Access-Control-Request-Method": "POST",
          "Access-Control-Request-Headers": "content-type, x-tollbrook-secret",
          // A browser's preflight carries no custom header.
          "X-Tollbrook-Secret": null,
        },
      });
    const ok = await preflight(NATIVE_ORIGIN);
    assert.equal(ok.status, 204);
    assert.equal(ok.headers["access-control-allow-origin"], NATIVE_ORIGIN);
    assert.match(ok.headers["access-control-allow-methods"], /POST/);
    assert.match(ok.headers["access-control-allow-headers"].toLowerCase(), /content-type/);
    assert.match(ok.headers["access-control-allow-headers"].toLowerCase(), /x-tollbrook-secret/);
    assertFailure(await preflight("http://evil.example"), 403);
  });
});

describe("D1", () => {
  test("runs statements with parameters and returns columns and row lists", async () => {
    const create = await post("/d1/DB/query", {
      sql: "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, price REAL, data BLOB)",
    });
    envelopeData(create);
    const insert = envelopeData(
      await post("/d1/DB/query", {
        sql: "INSERT INTO items (name, price, data) VALUES (?, ?, x'00ff10'), (?, ?, NULL)",
        params: ["pen", 1.5, "cup", null],
      }),
    );
    assertRecord(insert, { columns: "list", rows: "list", meta: "object?" }, { where: "D1QueryResult" });

    const data = envelopeData(
      await post("/d1/DB/query", { sql: "SELECT id, name, price, data, id FROM items ORDER BY id", params: [] }),
    );
    assert.deepEqual(data.columns, ["id", "name", "price", "data", "id"], "duplicate column names stay apart");
    assert.deepEqual(data.rows, [
      [1, "pen", 1.5, [0, 255, 16], 1],
      [2, "cup", null, null, 2],
    ]);
    assert.ok(Number.isSafeInteger(data.meta.duration));
  });

  test("an empty result still names its columns", async () => {
    const data = envelopeData(await post("/d1/DB/query", { sql: "SELECT name FROM items WHERE id = ?", params: [99] }));
    assert.deepEqual(data.columns, ["name"]);
    assert.deepEqual(data.rows, []);
  });

  test("finds the database by its name as well as its binding", async () => {
    const data = envelopeData(await post("/d1/fixture-db/query", { sql: "SELECT count(*) AS n FROM items" }));
    assert.deepEqual(data.rows, [[2]]);
  });

  test("lists the user's tables only", async () => {
    const tables = envelopeData(await get("/d1/DB/tables"));
    assert.deepEqual(tables, ["items"]);
  });

  const failures = [
    { name: "bad SQL", body: { sql: "SELEC nonsense" }, status: 500, text: "D1 query failed" },
    { name: "missing table", body: { sql: "SELECT * FROM nope" }, status: 500, text: "no such table" },
    { name: "no sql", body: { params: [] }, status: 400 },
    { name: "params not a list", body: { sql: "SELECT 1", params: { a: 1 } }, status: 400 },
    { name: "body not JSON", body: "{not json", status: 400 },
  ];
  for (const c of failures) {
    test(`query failure: ${c.name}`, async () => {
      assertFailure(await post("/d1/DB/query", c.body), c.status, c.text);
    });
  }

  test("unknown database is 404", async () => {
    assertFailure(await post("/d1/NOPE/query", { sql: "SELECT 1" }), 404, "NOPE");
    assertFailure(await get("/d1/NOPE/tables"), 404);
  });
});

describe("KV", () => {
  const keys = ["plain", "a b/c.txt", "é-ü", "with%percent", "x?y#z"];

  test("writes, reads and lists keys whatever their characters", async () => {
    for (const key of keys) {
      const reply = await send("PUT", `/kv/KV/values/${encodeURIComponent(key)}`, { value: `value of ${key}` });
      assert.equal(reply.status, 200, reply.text);
    }
    for (const key of keys) {
      const data = envelopeData(await get(`/kv/KV/values/${encodeURIComponent(key)}`));
      assert.deepEqual(data, { value: `value of ${key}` });
    }
    const page = envelopeData(await get("/kv/KV/keys"));
    assertRecord(page, { keys: "list", list_complete: "bool", cursor: "string?" }, { where: "KvListResult" });
    assert.equal(page.list_complete, true);
    assert.deepEqual(page.keys.map((k) => k.name).sort(), [...keys].sort());
    for (const key of page.keys) {
      assertRecord(key, { name: "string", expiration: "int?", metadata: "any?" }, { where: "KvKeyInfo" });
    }
  });

  test("stores JSON-looking text as text", async () => {
    await send("PUT", "/kv/KV/values/json", { value: '{"a":1}' });
    assert.deepEqual(envelopeData(await get("/kv/KV/values/json")), { value: '{"a":1}' });
  });

  test("pages with a cursor until list_complete", async () => {
    const seen = [];
    let cursor;
    for (let pages = 0; pages < 20; pages++) {
      const query = `?limit=2${cursor ? `&cursor=${encodeURIComponent(cursor)}` : ""}`;
      const page = envelopeData(await get(`/kv/KV/keys${query}`));
      assert.ok(page.keys.length <= 2);
      seen.push(...page.keys.map((k) => k.name));
      if (page.list_complete) {
        assert.equal(page.cursor, null);
        break;
      }
      assert.equal(typeof page.cursor, "string");
      cursor = page.cursor;
    }
    assert.deepEqual(seen.sort(), [...keys, "json"].sort());
  });

  test("caps a page size beyond the runtime's maximum", async () => {
    const page = envelopeData(await get("/kv/KV/keys?limit=100000"));
    assert.equal(page.list_complete, true);
  });

  test("pages by fifty keys when no limit is sent", async () => {
    const names = Array.from({ length: 51 }, (_, i) => `page/${String(i).padStart(2, "0")}`);
    const each = async (method, body) => {
      for (let i = 0; i < names.length; i += 50) {
        const batch = names.slice(i, i + 50);
        const replies = await Promise.all(batch.map((name) => send(method, `/kv/KV/values/${encodeURIComponent(name)}`, body)));
        for (const reply of replies) assert.equal(reply.status, 200, reply.text);
      }
    };
    await each("PUT", { value: "v" });
    const first = envelopeData(await get(`/kv/KV/keys?prefix=page%2F`));
    assert.equal(first.keys.length, 50);
    assert.equal(first.list_complete, false);
    const rest = envelopeData(await get(`/kv/KV/keys?prefix=page%2F&cursor=${encodeURIComponent(first.cursor)}`));
    assert.deepEqual(rest.keys.map((k) => k.name), [names[50]]);
    assert.equal(rest.list_complete, true);
    await each("DELETE");
  });

  test("filters by prefix", async () => {
    const page = envelopeData(await get(`/kv/KV/keys?prefix=${encodeURIComponent("a b/")}`));
    assert.deepEqual(page.keys.map((k) => k.name), ["a b/c.txt"]);
  });

  test("a missing key reads as a null value", async () => {
    assert.deepEqual(envelopeData(await get("/kv/KV/values/never-written")), { value: null });
  });

  test("deletes", async () => {
    assert.equal((await send("DELETE", `/kv/KV/values/${encodeURIComponent("a b/c.txt")}`)).status, 200);
    assert.deepEqual(envelopeData(await get(`/kv/KV/values/${encodeURIComponent("a b/c.txt")}`)), { value: null });
  });

  const failures = [
    { name: "value not text", method: "PUT", path: "/kv/KV/values/k", body: { value: 5 }, status: 400 },
    { name: "no value", method: "PUT", path: "/kv/KV/values/k", body: {}, status: 400 },
    { name: "unknown namespace", method: "GET", path: "/kv/NOPE/keys", status: 404 },
    { name: "bound but not in the manifest", method: "GET", path: "/kv/HIDDEN_KV/keys", status: 404 },
    { name: "a plain variable", method: "GET", path: "/kv/GREETING/keys", status: 404 },
    { name: "the manifest variable", method: "GET", path: "/kv/TOLLBROOK_MANIFEST/keys", status: 404 },
    { name: "limit not a number", method: "GET", path: "/kv/KV/keys?limit=ten", status: 400 },
    { name: "limit below one", method: "GET", path: "/kv/KV/keys?limit=0", status: 400 },
    { name: "broken percent-encoding", method: "GET", path: "/kv/KV/values/%E0%A4%A", status: 400 },
  ];
  for (const c of failures) {
    test(`failure: ${c.name}`, async () => {
      assertFailure(await send(c.method, c.path, c.body), c.status);
    });
  }
});

describe("R2", () => {
  const upload = (key, body, contentType) =>
    send("PUT", `/r2/BUCKET/objects/${encodeURIComponent(key)}`, body, {
      "X-Tollbrook-Upload": "1",
      ...(contentType ? { "Content-Type": contentType } : {}),
    });
  const allBytes = Buffer.from(Array.from({ length: 256 }, (_, i) => i));

  test("uploads raw bytes and answers the stored object", async () => {
    const reply = await upload("photos/all bytes.bin", allBytes, "application/octet-stream");
    const object = envelopeData(reply);
    assertRecord(object, R2_OBJECT_FIELDS, { exact: true, where: "R2Object" });
    assert.equal(object.key, "photos/all bytes.bin");
    assert.equal(object.size, 256);
    assert.ok(!Number.isNaN(Date.parse(object.lastModified)));
    assert.deepEqual(object.httpMetadata, { contentType: "application/octet-stream" });
    assert.ok(!reply.text.includes('"uploaded"'), "only one last-modified key may be sent");
  });

  test("downloads exactly the bytes stored", async () => {
    const reply = await get(`/r2/BUCKET/objects/${encodeURIComponent("photos/all bytes.bin")}`);
    assert.equal(reply.status, 200);
    assert.ok(reply.bytes.equals(allBytes));
  });

  test("an empty upload without a type makes a folder marker", async () => {
    const object = envelopeData(await upload("empty/", ""));
    assert.equal(object.size, 0);
    assert.deepEqual(object.httpMetadata, { contentType: null });
  });

  test("lists by folder with delimited prefixes", async () => {
    await upload("top.txt", "top", "text/plain");
    await upload("photos/b.png", "png", "image/png");
    const page = envelopeData(await get("/r2/BUCKET/objects?delimiter=%2F"));
    assertRecord(page, { objects: "list", truncated: "bool", cursor: "string?", delimitedPrefixes: "list" });
    assert.deepEqual(page.objects.map((o) => o.key), ["top.txt"]);
    assert.deepEqual(page.delimitedPrefixes.sort(), ["empty/", "photos/"]);
    const inFolder = envelopeData(await get("/r2/fixture-bucket/objects?prefix=photos%2F&delimiter=%2F"));
    assert.deepEqual(inFolder.objects.map((o) => o.key), ["photos/all bytes.bin", "photos/b.png"]);
    for (const object of inFolder.objects) assertRecord(object, R2_OBJECT_FIELDS, { exact: true, where: "R2Object" });
  });

  test("pages with truncated and cursor", async () => {
    const first = envelopeData(await get("/r2/BUCKET/objects?limit=2"));
    assert.equal(first.objects.length, 2);
    assert.equal(first.truncated, true);
    assert.equal(typeof first.cursor, "string");
    const rest = envelopeData(await get(`/r2/BUCKET/objects?limit=100&cursor=${encodeURIComponent(first.cursor)}`));
    assert.equal(rest.truncated, false);
    assert.equal(rest.cursor, null);
    const keys = [...first.objects, ...rest.objects].map((o) => o.key);
    assert.equal(new Set(keys).size, 4);
  });

  test("deletes, and a missing object is 404", async () => {
    assert.equal((await send("DELETE", "/r2/BUCKET/objects/top.txt")).status, 200);
    assertFailure(await get("/r2/BUCKET/objects/top.txt"), 404);
    assertFailure(await get("/r2/NOPE/objects"), 404);
  });
});

describe("queues", () => {
  test("sends to the producer and logs what the consumer received, bodies as text", async () => {
    envelopeData(await post("/queues/logs/clear"));
    assert.equal((await post("/queues/QUEUE/messages", { contentType: "json", message: { order: 1 } })).status, 200);
    const batch = envelopeData(await post("/queues/fixture-queue/messages/batch", { messages: ["two", 3, null, [4]] }));
    assert.deepEqual(batch, { count: 4 });

    const logs = await eventually(async () => {
      const data = envelopeData(await get("/queues/logs?limit=100"));
      return data.total >= 5 ? data : undefined;
    }, "five consumed messages");
    assert.equal(logs.total, 5);
    for (const entry of logs.messages) {
      assertRecord(
        entry,
        { id: "string", timestamp: "int", queue: "string", messageId: "string", body: "string", attempts: "u32" },
        { where: "QueueMessageLog" },
      );
      assert.equal(entry.queue, "fixture-queue");
    }
    assert.deepEqual(logs.messages.map((m) => m.body).sort(), ['{"order":1}', "3", "[4]", "null", "two"].sort());
  });

  test("limits and filters the log, totals count all matches", async () => {
    const page = envelopeData(await get("/queues/logs?limit=2&queue=fixture-queue"));
    assert.equal(page.messages.length, 2);
    assert.equal(page.total, 5);
    const other = envelopeData(await get("/queues/logs?limit=100&queue=other"));
    assert.deepEqual(other, { messages: [], total: 0 });
  });

  test("an empty batch sends nothing and counts 0", async () => {
    assert.deepEqual(envelopeData(await post("/queues/QUEUE/messages/batch", { messages: [] })), { count: 0 });
  });

  test("a batch above the runtime's limit goes out whole, in parts", async () => {
    envelopeData(await post("/queues/logs/clear"));
    const messages = Array.from({ length: 250 }, (_, n) => ({ n }));
    assert.deepEqual(envelopeData(await post("/queues/QUEUE/messages/batch", { messages })), { count: 250 });
    const logs = await eventually(async () => {
      const data = envelopeData(await get("/queues/logs?limit=1000"));
      return data.total >= 250 ? data : undefined;
    }, "250 consumed messages");
    assert.equal(new Set(logs.messages.map((m) => m.body)).size, 250);
  });

  test("clears the log", async () => {
    envelopeData(await post("/queues/logs/clear"));
    assert.deepEqual(envelopeData(await get("/queues/logs")), { messages: [], total: 0 });
  });

  const failures = [
    { name: "unknown queue", path: "/queues/nope/messages", body: { contentType: "json", message: 1 }, status: 404 },
    { name: "no message", path: "/queues/QUEUE/messages", body: { contentType: "json" }, status: 400 },
    { name: "unknown content type", path: "/queues/QUEUE/messages", body: { contentType: "xml", message: 1 }, status: 400 },
    { name: "batch not a list", path: "/queues/QUEUE/messages/batch", body: { messages: "x" }, status: 400 },
    { name: "log record without messageId", path: "/queues/logs/add", body: { queue: "q", body: "x", attempts: 1 }, status: 400 },
    { name: "log record with negative attempts", path: "/queues/logs/add", body: { queue: "q", messageId: "m", body: "x", attempts: -1 }, status: 400 },
  ];
  for (const c of failures) {
    test(`failure: ${c.name}`, async () => {
      assertFailure(await post(c.path, c.body), c.status);
    });
  }
});

describe("workflows", () => {
  const statusOf = async (id) => {
    const reply = await get(`/workflows/FLOW/${encodeURIComponent(id)}/status`);
    const status = envelopeData(reply);
    assertRecord(status, WORKFLOW_STATUS_FIELDS, { exact: true, where: "WorkflowStatus" });
    return status;
  };
  const settle = (id, wanted) =>
    eventually(async () => {
      const status = await statusOf(id);
      return wanted.includes(status.status) ? status : undefined;
    }, `workflow ${id} to reach ${wanted.join(" or ")}`);

  test("creates an instance with the payload and reports its output", async () => {
    const created = envelopeData(await post("/workflows/FLOW/create", { value: { n: 42 } }));
    assertRecord(created, { id: "string", status: "object" }, { where: "WorkflowCreateResult" });
    assertRecord(created.status, WORKFLOW_STATUS_FIELDS, { exact: true, where: "WorkflowStatus" });
    const done = await settle(created.id, ["complete"]);
    assert.deepEqual(done, { status: "complete", output: { echo: { n: 42 } } });
  });

  test("a null payload starts without parameters", async () => {
    const created = envelopeData(await post("/workflows/fixture-flow/create", null));
    assert.deepEqual(await settle(created.id, ["complete"]), { status: "complete", output: { echo: null } });
  });

  test("a failed run reports its error as text", async () => {
    const created = envelopeData(await post("/workflows/FLOW/create", { fail: true }));
    const failed = await settle(created.id, ["errored"]);
    assert.equal(typeof failed.error, "string");
    assert.match(failed.error, /flow failed on purpose/);
  });

  test("pauses, resumes and terminates", async () => {
    const { id } = envelopeData(await post("/workflows/FLOW/create", { wait: true }));
    await settle(id, ["running", "waiting"]);
    assert.equal((await post(`/workflows/FLOW/${id}/pause`)).status, 200);
    await settle(id, ["paused"]);
    assert.equal((await post(`/workflows/FLOW/${id}/resume`)).status, 200);
    await settle(id, ["running", "waiting"]);
    assert.equal((await send("DELETE", `/workflows/FLOW/${id}`)).status, 200);
    await settle(id, ["terminated"]);
  });

  test("unknown instance and unknown binding are 404", async () => {
    assertFailure(await get("/workflows/FLOW/no-such-instance/status"), 404);
    assertFailure(await post("/workflows/NOPE/create", {}), 404);
  });
});

describe("Durable Object forwarding", () => {
  test("hands method, path, query, type and body to the instance and exposes its headers", async () => {
    const id = (await request(`${server.base}/do-id?name=first`)).text;
    assert.match(id, /^[0-9a-f]{64}$/);
    const reply = await request(`${api}/do/COUNTER/hex/${id}/items/a%20b?x=1`, {
      method: "POST",
      headers: { Origin: NATIVE_ORIGIN, "Content-Type": "application/json" },
      body: '{"k":"v"}',
    });
    assert.equal(reply.status, 200, reply.text);
    assert.deepEqual(reply.json(), {
      method: "POST",
      path: "/items/a%20b",
      search: "?x=1",
      contentType: "application/json",
      // The API's secret stays with the API.
      sawSecret: false,
      sawMarker: false,
      body: '{"k":"v"}',
      count: 1,
    });
    assert.equal(reply.headers["x-counter"], "1");
    assert.equal(reply.headers["access-control-allow-origin"], NATIVE_ORIGIN);
    assert.match(reply.headers["access-control-expose-headers"], /x-counter/);

    const again = await request(`${api}/do/COUNTER/hex/${id}/`, {
      headers: { Origin: UI_ORIGIN, "Content-Type": "application/json" },
    });
    assert.equal(again.json().count, 1, "the same instance answers");
    assert.equal(again.json().method, "GET");
  });

  test("the object sees exactly the path sent, however it begins", async () => {
    const id = (await request(`${server.base}/do-id?name=paths`)).text;
    for (const path of ["//evil.com/x", "///x", "//127.0.0.1:1/y?q=1", "/a//b/"]) {
      const reply = await request(`${api}/do/COUNTER/hex/${id}${path}`);
      assert.equal(reply.status, 200, `${path}: ${reply.text}`);
      const [pathname, search = ""] = path.split("?");
      assert.deepEqual({ path: reply.json().path, search: reply.json().search }, {
        path: pathname,
        search: search === "" ? "" : `?${search}`,
      }, path);
    }
  });

  test("a body the backend relays keeps its own type; unmarked, it is refused", async () => {
    const id = (await request(`${server.base}/do-id?name=typed`)).text;
    const path = `/do/COUNTER/hex/${id}/note`;
    const relayed = await send("PUT", path, "plain words", { "Content-Type": "text/plain", "X-Tollbrook-Upload": "1" });
    assert.equal(relayed.status, 200, relayed.text);
    const seen = relayed.json();
    assert.equal(seen.method, "PUT");
    assert.equal(seen.contentType, "text/plain");
    assert.equal(seen.body, "plain words");
    assert.equal(seen.sawMarker, false);
    assertFailure(await send("PUT", path, "plain words", { "Content-Type": "text/plain" }), 403);
  });

  test("a bad id, an unknown binding and an unbound class fail", async () => {
    assertFailure(await get(`/do/COUNTER/hex/${"z".repeat(64)}/x`), 400);
    assertFailure(await get(`/do/NOPE/hex/${"a".repeat(64)}/x`), 404);
    assertFailure(await get(`/do/UNBOUND_DO/hex/${"a".repeat(64)}/x`), 404);
  });

  test("a foreign page cannot reach the instance", async () => {
    const id = (await request(`${server.base}/do-id?name=first`)).text;
    const reply = await request(`${api}/do/COUNTER/hex/${id}/x`, {
      method: "POST",
      headers: { Origin: "http://evil.example", "Content-Type": "application/json" },
      body: "{}",
    });
    assertFailure(reply, 403);
    const count = await request(`${api}/do/COUNTER/hex/${id}/`);
    assert.equal(count.json().count, 1);
  });
});

describe("request logs", () => {
  let since;

  test("records the exchanges the wrapper reports", async () => {
    envelopeData(await post("/logs/clear"));
    since = Date.now();
    const hello = await request(`${server.base}/hello`);
    const echo = await request(`${server.base}/echo`, { method: "POST", headers: JSON_HEADERS, body: '{"a":1}' });
    const boom = await request(`${server.base}/boom?why=test`);
    assert.equal(boom.status, 500);

    const data = await eventually(async () => {
      const page = envelopeData(await get("/logs"));
      return page.total >= 3 && page.logs.every((l) => l.responseBody !== null) ? page : undefined;
    }, "three logged requests");
    assertRecord(data, { logs: "list", total: "uint" }, { where: "LogsResult" });
    for (const log of data.logs) assertRecord(log, REQUEST_LOG_FIELDS, { where: "RequestLog" });
    assert.deepEqual(data.logs.map((l) => l.path), ["/boom?why=test", "/echo", "/hello"], "newest first, with the query");

    const [boomLog, echoLog, helloLog] = data.logs;
    assert.equal(helloLog.requestId, hello.headers["x-request-id"]);
    assert.equal(helloLog.status, 200);
    assert.equal(helloLog.responseBody, "hi there");
    assert.equal(echoLog.requestId, echo.headers["x-request-id"]);
    assert.equal(echoLog.status, 201);
    assert.equal(echoLog.requestBody, '{"a":1}');
    assert.equal(echoLog.requestHeaders["content-type"], "application/json");
    assert.equal(boomLog.status, 500);
    assert.equal(boomLog.error, "kaboom");
    assert.ok(boomLog.timestamp >= since - 1000);
  });

  const filters = [
    { query: "method=post", paths: ["/echo"] },
    { query: "status=500", paths: ["/boom?why=test"] },
    { query: "status=5", paths: ["/boom?why=test"] },
    { query: "status=2", paths: ["/echo", "/hello"] },
    { query: "status=4", paths: [] },
    { query: "path=%2Fe", paths: ["/echo"] },
    { query: "path=o", paths: ["/boom?why=test", "/echo", "/hello"] },
    { query: "method=GET&status=200", paths: ["/hello"] },
  ];
  for (const f of filters) {
    test(`filters: ${f.query}`, async () => {
      const page = envelopeData(await get(`/logs?limit=100&${f.query}`));
      assert.deepEqual(page.logs.map((l) => l.path), f.paths);
      assert.equal(page.total, f.paths.length);
    });
  }

  test("since is epoch milliseconds, limit keeps the newest and total counts all", async () => {
    assert.equal(envelopeData(await get(`/logs?since=${since - 60_000}`)).total, 3);
    assert.equal(envelopeData(await get(`/logs?since=${Date.now() + 60_000}`)).total, 0);
    const one = envelopeData(await get("/logs?limit=1"));
    assert.deepEqual(one.logs.map((l) => l.path), ["/boom?why=test"]);
    assert.equal(one.total, 3);
    const none = envelopeData(await get("/logs?limit=0"));
    assert.deepEqual(none, { logs: [], total: 3 });
    const capped = envelopeData(await get("/logs?limit=4294967295"));
    assert.equal(capped.logs.length, 3, "a limit beyond the store is capped, not refused");
  });

  test("bad filters are refused, clear empties", async () => {
    assertFailure(await get("/logs?status=abc"), 400);
    assertFailure(await get("/logs?since=yesterday"), 400);
    envelopeData(await post("/logs/clear"));
    assert.deepEqual(envelopeData(await get("/logs")), { logs: [], total: 0 });
  });
});

describe("binding traces and profiling", () => {
  const trace = (fields) => ({
    id: `trace_${Math.random().toString(36).slice(2)}`,
    timestamp: 1_700_000_000_000.4,
    duration: 3.6,
    ...fields,
  });

  test("the switch is shared with what the wrapper imports", async () => {
    const readSwitch = async () => (await request(`${server.base}/profiling`)).json().enabled;
    assert.equal(envelopeData(await get("/traces/profiling/status")).enabled, false);
    assert.equal(await readSwitch(), false);
    envelopeData(await post("/traces/profiling/enable"));
    assert.equal(envelopeData(await get("/traces/profiling/status")).enabled, true);
    assert.equal(await readSwitch(), true);
    envelopeData(await post("/traces/profiling/disable"));
    assert.equal(await readSwitch(), false);
  });

  test("stores posted traces in the reader's types", async () => {
    envelopeData(await post("/traces/clear"));
    const posted = [
      trace({ requestId: "req-1", type: "d1", binding: "DB", operation: "all", sql: "SELECT 1", rowCount: 1 }),
      trace({ requestId: "req-1", type: "kv", binding: "KV", operation: "get", key: "a", hit: true, timestamp: 1_700_000_000_010 }),
      trace({ requestId: "req-1", type: "kv", binding: "KV", operation: "get", key: "b", hit: false, timestamp: 1_700_000_000_005 }),
      trace({ requestId: "req 2/x", type: "r2", binding: "BUCKET", operation: "put", objectKey: "k", contentLength: 2.2, error: "boom" }),
      trace({ requestId: "req 2/x", type: "ai", binding: "AI", operation: "run", model: "m", inputTokens: 7, aiInput: "{}", hit: "yes", size: "big" }),
    ];
    for (const t of posted) envelopeData(await post("/traces/add", t));

    const all = envelopeData(await get("/traces/all"));
    assert.equal(all.length, 5);
    for (const t of all) assertRecord(t, TRACE_FIELDS, { where: "BindingTrace" });
    const ai = all.find((t) => t.type === "ai");
    assert.equal(ai.hit, undefined, "a mistyped field is dropped, not stored");
    assert.equal(ai.size, undefined);
    assert.equal(all.find((t) => t.type === "r2").contentLength, 2);

    const one = envelopeData(await get("/traces/req-1"));
    assertRecord(one, { traces: "list", count: "uint" }, { where: "TracesResult" });
    assert.equal(one.count, 3);
    assert.deepEqual(one.traces.map((t) => t.key ?? t.operation), ["all", "b", "a"], "in start order");
    assert.equal(one.traces[0].timestamp, 1_700_000_000_000);
    assert.equal(one.traces[0].duration, 4);

    const encoded = envelopeData(await get(`/traces/${encodeURIComponent("req 2/x")}`));
    assert.equal(encoded.count, 2);
    assert.deepEqual(envelopeData(await get("/traces/unknown")), { traces: [], count: 0 });
  });

  test("computes statistics over the stored traces", async () => {
    const stats = envelopeData(await get("/traces"));
    assertRecord(stats, {
      byType: "object",
      byBinding: "object",
      totalTraces: "int",
      totalDuration: "int",
      kvHits: "int",
      kvMisses: "int",
      requestCount: "int",
    });
    assert.equal(stats.totalTraces, 5);
    assert.equal(stats.totalDuration, 20);
    assert.equal(stats.kvHits, 1);
    assert.equal(stats.kvMisses, 1);
    assert.equal(stats.requestCount, 2);
    assert.deepEqual(stats.byType.kv, { count: 2, totalDuration: 8, errors: 0 });
    assert.deepEqual(stats.byType.r2, { count: 1, totalDuration: 4, errors: 1 });
    assert.deepEqual(stats.byBinding.KV, { count: 2, totalDuration: 8, errors: 0, type: "kv" });
  });

  const bad = [
    { name: "no requestId", body: { type: "kv", binding: "KV", operation: "get" } },
    { name: "numeric binding", body: { requestId: "r", type: "kv", binding: 5, operation: "get" } },
    { name: "not an object", body: [1, 2] },
  ];
  for (const c of bad) {
    test(`rejects a trace with ${c.name}`, async () => {
      assertFailure(await post("/traces/add", c.body), 400);
    });
  }

  test("clear empties traces and statistics", async () => {
    envelopeData(await post("/traces/clear"));
    assert.deepEqual(envelopeData(await get("/traces/all")), []);
    const stats = envelopeData(await get("/traces"));
    assert.equal(stats.totalTraces, 0);
    assert.deepEqual(stats.byType, {});
  });
});

describe("cron runs", () => {
  test("accepts the wrapper's run records and rejects malformed ones", async () => {
    const run = { cron: "*/5 * * * *", source: "manual", status: "error", duration: 12.7, error: "x" };
    assert.equal((await post("/crons/logs/add", run)).status, 200);
    assertFailure(await post("/crons/logs/add", { source: "manual", status: "success" }), 400);
  });

  test("the API alone cannot trigger a scheduled handler", async () => {
    assertFailure(await post("/crons/trigger", { cron: "* * * * *" }), 400, "scheduled handler");
  });
});

describe("routing", () => {
  const unknown = [
    ["GET", "/"],
    ["GET", "/nope"],
    ["GET", "/crons/trigger"],
    ["POST", "/kv/KV/keys"],
    ["GET", "/kv/KV/values/a/b"],
  ];
  for (const [method, path] of unknown) {
    test(`${method} ${path} is 404`, async () => {
      assertFailure(await send(method, path, method === "GET" ? undefined : {}), 404);
    });
  }

  test("paths outside the prefix are not the API's", async () => {
    const reply = await request(`${server.base}/__tollbrookx/health`);
    assert.notEqual(reply.status, 200);
  });
});
