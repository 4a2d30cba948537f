// Stand-in for the worker-side package: answers health, takes the wrapper's
// reports and refuses what the real package refuses for the routes used here.
import { setProfiling } from "./routes/traces";
import { records } from "./store";

export { logRequest } from "./routes/logs";
export { isProfilingEnabled } from "./routes/traces";

const PREFIX = "/__tollbrook";
const FORWARDED = ["forwarded", "x-forwarded-for", "cf-ray", "via"];
const INTAKE: Record<string, string> = {
  "/traces/add": "traces",
  "/crons/logs/add": "crons",
  "/queues/logs/add": "queues",
};

function refused(request: Request, env: Record<string, unknown>): boolean {
  const host = request.headers.get("host") ?? "";
  if (host !== `127.0.0.1:${env["__TOLLBROOK_PORT"]}` && host !== `localhost:${env["__TOLLBROOK_PORT"]}`) return true;
  if (FORWARDED.some((name) => request.headers.has(name))) return true;
  const origin = request.headers.get("origin");
  if (origin !== null && !String(env["TOLLBROOK_UI_ORIGINS"] ?? "").split(" ").includes(origin)) return true;
  const secret = env["TOLLBROOK_SECRET"];
  if (typeof secret !== "string" || secret === "" || request.headers.get("x-tollbrook-secret") !== secret) return true;
  const type = request.headers.get("content-type") ?? "";
  return request.method === "POST" && !type.startsWith("application/json");
}

export default {
  async fetch(request: Request, env: Record<string, unknown>, _ctx: ExecutionContext): Promise<Response> {
    if (refused(request, env)) return new Response("Forbidden", { status: 403 });
    const path = new URL(request.url).pathname.slice(PREFIX.length);
    if (request.method === "GET" && path === "/health") {
      return Response.json({ success: true, data: { status: "ok", nonce: env["TOLLBROOK_HEALTH_NONCE"] ?? null } });
    }
    if (request.method === "GET" && path === "/records") return Response.json(records);
    if (request.method === "POST" && path === "/traces/profiling/enable") {
      setProfiling(true);
      return Response.json({ success: true, data: { enabled: true } });
    }
    const kind = INTAKE[path];
    if (request.method === "POST" && kind !== undefined) {
      records[kind]!.push(await request.json());
      return Response.json({ success: true });
    }
    return new Response("Not found", { status: 404 });
  },
};
