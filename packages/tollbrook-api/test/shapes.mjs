// Checks replies the way the backend's strict readers take them: required
// keys present, JSON types exact, integers whole (no fraction, in range).

import assert from "node:assert/strict";

const TYPES = {
  string: (v) => typeof v === "string",
  bool: (v) => typeof v === "boolean",
  int: (v) => Number.isSafeInteger(v),
  uint: (v) => Number.isSafeInteger(v) && v >= 0,
  u16: (v) => Number.isSafeInteger(v) && v >= 0 && v <= 65535,
  u32: (v) => Number.isSafeInteger(v) && v >= 0 && v <= 4294967295,
  list: (v) => Array.isArray(v),
  object: (v) => typeof v === "object" && v !== null && !Array.isArray(v),
  any: () => true,
};

/**
 * `fields` maps each key to a type name; a trailing "?" makes it optional
 * (absent or null). With `exact`, no other key may appear.
 */
export function assertRecord(value, fields, { exact = false, where = "record" } = {}) {
  assert.ok(TYPES.object(value), `${where} must be a JSON object, got ${JSON.stringify(value)}`);
  for (const [key, rule] of Object.entries(fields)) {
    const optional = rule.endsWith("?");
    const type = optional ? rule.slice(0, -1) : rule;
    if (!(key in value) || value[key] === null) {
      assert.ok(optional, `${where}: missing required ${key} in ${JSON.stringify(value)}`);
      continue;
    }
    assert.ok(TYPES[type](value[key]), `${where}: ${key} must be ${type}, got ${JSON.stringify(value[key])}`);
  }
  if (exact) {
    const extra = Object.keys(value).filter((key) => !(key in fields));
    assert.deepEqual(extra, [], `${where}: unexpected keys`);
  }
}

/** A 2xx envelope with success true; returns its data. */
export function envelopeData(reply) {
  assert.ok(reply.status >= 200 && reply.status < 300, `expected 2xx, got ${reply.status}: ${reply.text}`);
  const body = reply.json();
  assert.equal(body.success, true, `envelope must report success: ${reply.text}`);
  return body.data;
}

/** A failure: non-2xx with a short plain-text body, never a JSON envelope. */
export function assertFailure(reply, status, textPart) {
  assert.equal(reply.status, status, `expected ${status}, got ${reply.status}: ${reply.text}`);
  assert.match(String(reply.headers["content-type"]), /^text\/plain/);
  assert.ok(reply.text.length > 0 && reply.text.length <= 1000, "failure text must be short and present");
  assert.ok(!reply.text.trimStart().startsWith("{"), `failure must not be an envelope: ${reply.text}`);
  if (textPart !== undefined) assert.ok(reply.text.includes(textPart), `"${reply.text}" lacks "${textPart}"`);
}

export const TRACE_FIELDS = {
  id: "string",
  requestId: "string",
  timestamp: "int",
  duration: "int",
  type: "string",
  binding: "string",
  operation: "string",
  sql: "string?",
  rowCount: "int?",
  rowsWritten: "int?",
  key: "string?",
  hit: "bool?",
  size: "int?",
  objectKey: "string?",
  contentLength: "int?",
  messageCount: "int?",
  doId: "string?",
  doMethod: "string?",
  model: "string?",
  inputTokens: "int?",
  outputTokens: "int?",
  aiInput: "string?",
  aiOutput: "string?",
  error: "string?",
};

export const REQUEST_LOG_FIELDS = {
  id: "string",
  requestId: "string",
  timestamp: "int",
  method: "string",
  url: "string",
  path: "string",
  status: "u16",
  statusText: "string",
  duration: "uint",
  requestHeaders: "object",
  responseHeaders: "object",
  requestBody: "string?",
  responseBody: "string?",
  error: "string?",
};

export const R2_OBJECT_FIELDS = {
  key: "string",
  size: "int",
  lastModified: "string?",
  etag: "string?",
  httpMetadata: "object?",
};

export const WORKFLOW_STATUS_FIELDS = { status: "string", output: "any?", error: "string?" };
