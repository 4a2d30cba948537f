// KV browser: list keys page by page, read, write and delete text values.

import { findBinding } from "../bindings";
import { type ApiCall, HttpError, ok, queryLimit, queryText, readJsonObject, runtimeCall } from "../http";

// The page when no limit is sent. The view reads every listed value before it
// shows the page, so a small page shows a large namespace's first keys soon;
// the rest come a page at a time.
export const KV_DEFAULT_PAGE = 50;
const KV_MAX_PAGE = 1000;

async function listKeys(call: ApiCall, kv: KVNamespace): Promise<Response> {
  const params = call.url.searchParams;
  const options: KVNamespaceListOptions = {
    limit: queryLimit(params, 1, KV_MAX_PAGE, KV_DEFAULT_PAGE),
  };
  const prefix = queryText(params, "prefix");
  const cursor = queryText(params, "cursor");
  if (prefix !== undefined) options.prefix = prefix;
  if (cursor !== undefined) options.cursor = cursor;
  const page = await runtimeCall("KV list failed", () => kv.list(options));
  return ok({
    keys: page.keys.map((key) => ({
      name: key.name,
      expiration: typeof key.expiration === "number" ? Math.round(key.expiration) : null,
      metadata: key.metadata ?? null,
    })),
    cursor: page.list_complete ? null : page.cursor,
    list_complete: page.list_complete,
  });
}

export async function kvRoutes(call: ApiCall): Promise<Response | undefined> {
  const { method, segments, env } = call;
  if (segments[0] !== "kv") return undefined;
  const name = segments[1];
  if (name === undefined) return undefined;

  if (segments.length === 3 && segments[2] === "keys" && method === "GET") {
    return listKeys(call, findBinding<KVNamespace>(env, "kv", name));
  }
  if (segments.length !== 4 || segments[2] !== "values") return undefined;
  const key = segments[3] ?? "";

  if (method === "GET") {
    const kv = findBinding<KVNamespace>(env, "kv", name);
    if (key === "") throw new HttpError(400, "Missing key");
    // A key that does not exist reads as a null value, not as a failure.
    const value = await runtimeCall("KV get failed", () => kv.get(key, "text"));
    return ok({ value });
  }
  if (method === "PUT") {
    const kv = findBinding<KVNamespace>(env, "kv", name);
    if (key === "") throw new HttpError(400, "Missing key");
    const body = await readJsonObject(call.request);
    const value = body["value"];
    if (typeof value !== "string") throw new HttpError(400, "value must be a string");
    await runtimeCall("KV put failed", () => kv.put(key, value));
    return ok();
  }
  if (method === "DELETE") {
    const kv = findBinding<KVNamespace>(env, "kv", name);
    if (key === "") throw new HttpError(400, "Missing key");
    await runtimeCall("KV delete failed", () => kv.delete(key));
    return ok();
  }
  return undefined;
}
