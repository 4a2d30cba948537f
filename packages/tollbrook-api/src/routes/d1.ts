// D1 browser: run one statement, list tables.

import { findBinding } from "../bindings";
import { type ApiCall, HttpError, ok, readJsonObject, runtimeCall } from "../http";

// Tables the runtime and SQLite keep for themselves.
const TABLES_SQL =
  "SELECT name FROM sqlite_master WHERE type = 'table' " +
  "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND name NOT LIKE '\\_cf\\_%' ESCAPE '\\' ORDER BY name";

/** BLOB cells arrive as bytes; JSON has no bytes, so they go as numbers. */
function cell(value: unknown): unknown {
  if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
  if (ArrayBuffer.isView(value)) {
    return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
  }
  return value;
}

async function query(call: ApiCall, db: D1Database): Promise<Response> {
  const body = await readJsonObject(call.request);
  const sql = body["sql"];
  if (typeof sql !== "string" || sql.trim() === "") throw new HttpError(400, "Missing sql");
  const params = body["params"] ?? [];
  if (!Array.isArray(params)) throw new HttpError(400, "params must be a list");

  // One execution gives the column names (also for an empty result, which
  // rows of objects could not) and keeps duplicate names apart.
  const started = Date.now();
  const raw = await runtimeCall("D1 query failed", () =>
    db
      .prepare(sql)
      .bind(...params)
      .raw<unknown[]>({ columnNames: true }),
  );
  const duration = Date.now() - started;
  const [columns = [], ...rows] = raw;
  return ok({
    columns: columns.map((column) => String(column)),
    rows: rows.map((row) => row.map(cell)),
    meta: { duration },
  });
}

async function tables(db: D1Database): Promise<Response> {
  const result = await runtimeCall("D1 table listing failed", () =>
    db.prepare(TABLES_SQL).raw<[string]>(),
  );
  return ok(result.map((row) => String(row[0])));
}

export async function d1Routes(call: ApiCall): Promise<Response | undefined> {
  const { method, segments } = call;
  if (segments[0] !== "d1" || segments.length !== 3) return undefined;
  const [, name, action] = segments;
  if (name === undefined) return undefined;
  if (action === "query" && method === "POST") {
    return query(call, findBinding<D1Database>(call.env, "d1", name));
  }
  if (action === "tables" && method === "GET") {
    return tables(findBinding<D1Database>(call.env, "d1", name));
  }
  return undefined;
}
