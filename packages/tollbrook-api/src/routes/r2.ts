// R2 browser: list objects by folder and page, download raw bytes, upload
// raw bytes, delete.

import { findBinding } from "../bindings";
import { type ApiCall, HttpError, fail, ok, queryLimit, queryText, runtimeCall } from "../http";

export const R2_DEFAULT_PAGE = 100;
const R2_MAX_PAGE = 1000;

/**
 * The object as the dashboard reads it. Built field by field: the runtime's
 * object also carries `uploaded`, which the reader would take for a second
 * last-modified field.
 */
function describe(object: R2Object) {
  return {
    key: object.key,
    size: object.size,
    lastModified: object.uploaded.toISOString(),
    etag: object.etag,
    httpMetadata: { contentType: object.httpMetadata?.contentType ?? null },
  };
}

async function listObjects(call: ApiCall, bucket: R2Bucket): Promise<Response> {
  const params = call.url.searchParams;
  // `include` is honoured by the runtime but missing from the default types.
  const options: R2ListOptions & { include?: ("httpMetadata" | "customMetadata")[] } = {
    limit: queryLimit(params, 1, R2_MAX_PAGE, R2_DEFAULT_PAGE),
    include: ["httpMetadata"],
  };
  const prefix = queryText(params, "prefix");
  const cursor = queryText(params, "cursor");
  const delimiter = queryText(params, "delimiter");
  if (prefix !== undefined) options.prefix = prefix;
  if (cursor !== undefined) options.cursor = cursor;
  if (delimiter !== undefined) options.delimiter = delimiter;
  const page = await runtimeCall("R2 list failed", () => bucket.list(options));
  return ok({
    objects: page.objects.map(describe),
    truncated: page.truncated,
    cursor: page.truncated ? page.cursor : null,
    delimitedPrefixes: page.delimitedPrefixes,
  });
}

async function getObject(bucket: R2Bucket, key: string): Promise<Response> {
  const object = await runtimeCall("R2 get failed", () => bucket.get(key));
  if (object === null) return fail(404, `Object not found: ${key}`);
  // Raw bytes only; the backend picks the type from the key itself.
  return new Response(object.body, {
    status: 200,
    headers: {
      "Content-Type": "application/octet-stream",
      "Content-Length": String(object.size),
    },
  });
}

async function putObject(call: ApiCall, bucket: R2Bucket, key: string): Promise<Response> {
  const contentType = call.request.headers.get("content-type");
  const bytes = await call.request.arrayBuffer();
  const options: R2PutOptions = {};
  if (contentType !== null && contentType !== "") options.httpMetadata = { contentType };
  const stored = await runtimeCall("R2 put failed", () => bucket.put(key, bytes, options));
  if (stored === null) throw new HttpError(500, "R2 put failed: the object was not stored");
  return ok(describe(stored));
}

export async function r2Routes(call: ApiCall): Promise<Response | undefined> {
  const { method, segments, env } = call;
  if (segments[0] !== "r2" || segments[2] !== "objects") return undefined;
  const name = segments[1];
  if (name === undefined) return undefined;

  if (segments.length === 3) {
    return method === "GET" ? listObjects(call, findBinding<R2Bucket>(env, "r2", name)) : undefined;
  }
  if (segments.length !== 4) return undefined;
  const key = segments[3] ?? "";
  if (!["GET", "PUT", "DELETE"].includes(method)) return undefined;
  const bucket = findBinding<R2Bucket>(env, "r2", name);
  if (key === "") throw new HttpError(400, "Missing key");
  if (method === "GET") return getObject(bucket, key);
  if (method === "PUT") return putObject(call, bucket, key);
  await runtimeCall("R2 delete failed", () => bucket.delete(key));
  return ok();
}

/** Whether a request is a raw R2 upload, which carries no JSON body. */
export function isR2Upload(method: string, rawSegments: readonly string[]): boolean {
  return (
    method === "PUT" && rawSegments.length === 4 && rawSegments[0] === "r2" && rawSegments[2] === "objects"
  );
}
