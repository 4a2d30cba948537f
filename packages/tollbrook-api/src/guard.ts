// Who may talk to the inspection API. It runs SQL and writes storage, so it
// answers only loopback callers addressing this dev server directly, never a
// request that came through a tunnel or proxy, and lets only the dashboard's
// own origins read replies cross-origin.

import { type Env, fail } from "./http";

const DEFAULT_PORT = 8787;

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);
const LOOPBACK_ADDRESSES = new Set(["127.0.0.1", "::1"]);

// Headers that proxies and tunnels (cloudflared included) add on the way in.
const FORWARDING_HEADERS = [
  "forwarded",
  "x-forwarded-for",
  "x-forwarded-host",
  "x-forwarded-proto",
  "x-real-ip",
  "via",
  "cf-ray",
  "cf-visitor",
  "cdn-loop",
  "cf-warp-tag-id",
];

/**
 * Header that carries the per-start secret. The Host and forwarding headers
 * are the client's own choice, so on a dev server bound beyond loopback only
 * this proves the caller is the backend or its page.
 */
export const SECRET_HEADER = "X-Tollbrook-Secret";

/**
 * Header that marks a body the backend sends as it is, of any type: an R2
 * upload, or a request it relays to a Durable Object.
 */
export const UPLOAD_HEADER = "X-Tollbrook-Upload";

const STATE_CHANGING = new Set(["POST", "PUT", "PATCH", "DELETE"]);

export function devServerPort(env: Env): number {
  const raw = env["__TOLLBROOK_PORT"];
  const text = typeof raw === "number" ? String(raw) : typeof raw === "string" ? raw.trim() : "";
  if (/^\d+$/.test(text)) {
    const port = Number(text);
    if (port > 0 && port < 65536) return port;
  }
  return DEFAULT_PORT;
}

export function allowedOrigins(env: Env): Set<string> {
  const raw = env["TOLLBROOK_UI_ORIGINS"];
  if (typeof raw !== "string") return new Set();
  return new Set(
    raw
      .split(/[\s,]+/)
      .map((origin) => origin.trim())
      .filter((origin) => origin !== ""),
  );
}

function hostMatches(hostHeader: string | null, port: number): boolean {
  if (hostHeader === null) return false;
  const host = hostHeader.trim().toLowerCase();
  let name: string;
  let portText: string | undefined;
  if (host.startsWith("[")) {
    const end = host.indexOf("]");
    if (end < 0) return false;
    name = host.slice(0, end + 1);
    const rest = host.slice(end + 1);
    if (rest === "") portText = undefined;
    else if (rest.startsWith(":")) portText = rest.slice(1);
    else return false;
  } else {
    const colon = host.lastIndexOf(":");
    name = colon < 0 ? host : host.slice(0, colon);
    portText = colon < 0 ? undefined : host.slice(colon + 1);
  }
  if (!LOOPBACK_HOSTS.has(name)) return false;
  const hostPort = portText === undefined ? 80 : /^\d+$/.test(portText) ? Number(portText) : -1;
  return hostPort === port;
}

const encoder = new TextEncoder();

// Compared in constant time; the secret's length is fixed, so only unequal
// lengths return early.
function secretMatches(sent: string | null, env: Env): boolean {
  const expected = env["TOLLBROOK_SECRET"];
  if (typeof expected !== "string" || expected === "" || sent === null) return false;
  const a = encoder.encode(sent);
  const b = encoder.encode(expected);
  if (a.byteLength !== b.byteLength) return false;
  return crypto.subtle.timingSafeEqual(a, b);
}

function isJson(contentType: string | null): boolean {
  if (contentType === null) return false;
  const mediaType = contentType.split(";")[0]?.trim().toLowerCase();
  return mediaType === "application/json";
}

/**
 * Checks a request under the prefix. Returns the refusal to send, or null
 * when the request may be served.
 */
export function refuse(request: Request, env: Env, takesRawBody: boolean): Response | null {
  const headers = request.headers;
  if (!hostMatches(headers.get("host"), devServerPort(env))) {
    return fail(403, "Forbidden: the inspection API answers only on the loopback address");
  }
  for (const name of FORWARDING_HEADERS) {
    if (headers.has(name)) return fail(403, "Forbidden: forwarded requests are not served");
  }
  // The local runtime sets this to the loopback peer itself; anything else
  // means the request was relayed for someone else.
  const connectingIp = headers.get("cf-connecting-ip");
  if (connectingIp !== null && !LOOPBACK_ADDRESSES.has(connectingIp.trim())) {
    return fail(403, "Forbidden: forwarded requests are not served");
  }
  const origin = headers.get("origin");
  if (origin !== null && !allowedOrigins(env).has(origin)) {
    return fail(403, "Forbidden: origin not allowed");
  }
  if (request.method === "OPTIONS") {
    // A preflight without an allowed Origin is nobody we serve. Browsers
    // send no custom header with it, so it cannot carry the secret.
    if (origin === null) return fail(403, "Forbidden: origin not allowed");
    return null;
  }
  if (!secretMatches(headers.get(SECRET_HEADER), env)) {
    return fail(403, "Forbidden: missing or wrong secret");
  }
  if (STATE_CHANGING.has(request.method)) {
    const uploadMarked = takesRawBody && headers.get(UPLOAD_HEADER) === "1";
    if (!uploadMarked && !isJson(headers.get("content-type"))) {
      return fail(403, "Forbidden: state-changing requests must be sent as application/json");
    }
  }
  return null;
}

/** Adds the CORS grant for an allowed Origin to a reply. */
export function withCors(request: Request, response: Response, exposeHeaders: boolean): Response {
  const origin = request.headers.get("origin");
  // A WebSocket upgrade cannot be copied and is never read cross-origin.
  if (origin === null || response.status === 101) return response;
  // Replies from bindings can carry immutable headers; copy before editing.
  const copy = new Response(response.body, response);
  copy.headers.set("Access-Control-Allow-Origin", origin);
  copy.headers.append("Vary", "Origin");
  if (exposeHeaders) {
    const names = [...response.headers.keys()];
    if (names.length > 0) copy.headers.set("Access-Control-Expose-Headers", names.join(", "));
  }
  return copy;
}

export function preflight(request: Request): Response {
  const origin = request.headers.get("origin") ?? "";
  return new Response(null, {
    status: 204,
    headers: {
      "Access-Control-Allow-Origin": origin,
      "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
      "Access-Control-Allow-Headers": `Content-Type, ${SECRET_HEADER}`,
      "Access-Control-Max-Age": "600",
      Vary: "Origin",
    },
  });
}
