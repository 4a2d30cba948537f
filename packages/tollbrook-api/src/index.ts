// tollbrook-api: the inspection API that the generated wrapper worker mounts
// under /__tollbrook. The wrapper imports the default export for every
// request under the prefix, `logRequest` for the exchanges it forwards to
// the user's worker, and `isProfilingEnabled` to decide whether to trace.

import { preflight, refuse, withCors } from "./guard";
import { type ApiCall, type Env, HttpError, type RouteFamily, decodeSegments, errorText, fail, ok } from "./http";
import { cronRoutes } from "./routes/crons";
import { d1Routes } from "./routes/d1";
import { durableObjectRoute } from "./routes/durable-objects";
import { kvRoutes } from "./routes/kv";
import { logRoutes } from "./routes/logs";
import { isR2Upload, r2Routes } from "./routes/r2";
import { queueRoutes } from "./routes/queues";
import { traceRoutes } from "./routes/traces";
import { workflowRoutes } from "./routes/workflows";

export { logRequest } from "./routes/logs";
export { isProfilingEnabled } from "./routes/traces";

const PREFIX = "/__tollbrook";

const FAMILIES: RouteFamily[] = [
  d1Routes,
  kvRoutes,
  r2Routes,
  queueRoutes,
  workflowRoutes,
  logRoutes,
  traceRoutes,
  cronRoutes,
];

async function health(env: Env): Promise<Response> {
  const nonce = env["TOLLBROOK_HEALTH_NONCE"];
  return ok({ status: "ok", nonce: typeof nonce === "string" ? nonce : null });
}

async function route(call: ApiCall): Promise<Response> {
  if (call.segments.length === 1 && call.segments[0] === "health" && call.method === "GET") {
    return health(call.env);
  }
  for (const family of FAMILIES) {
    const response = await family(call);
    if (response !== undefined) return response;
  }
  return fail(404, "Not found");
}

async function handle(request: Request, env: Env, ctx: ExecutionContext): Promise<Response> {
  const url = new URL(request.url);
  if (url.pathname !== PREFIX && !url.pathname.startsWith(`${PREFIX}/`)) {
    // An API-only worker receives every path; only the prefix is ours.
    return fail(404, "Not found");
  }
  const raw = url.pathname.slice(PREFIX.length + 1).split("/");
  if (raw.length === 1 && raw[0] === "") raw.length = 0;
  const method = request.method.toUpperCase();
  const isDurableObject = raw[0] === "do";
  const refusal = refuse(request, env, isDurableObject || isR2Upload(method, raw));
  if (refusal !== null) return refusal;
  if (method === "OPTIONS") return preflight(request);
  try {
    // The Durable Object route passes the rest of its path on undecoded.
    const segments = decodeSegments(isDurableObject ? raw.slice(0, 4) : raw);
    const call: ApiCall = { request, env, ctx, url, method, raw, segments };
    const response = isDurableObject
      ? ((await durableObjectRoute(call)) ?? fail(404, "Not found"))
      : await route(call);
    return withCors(request, response, isDurableObject);
  } catch (error) {
    const response =
      error instanceof HttpError ? fail(error.status, error.message) : fail(500, errorText(error));
    return withCors(request, response, false);
  }
}

export default {
  fetch(request: Request, env: Env, ctx: ExecutionContext): Promise<Response> {
    return handle(request, env, ctx);
  },
};
