// Request log: the wrapper reports every exchange it forwards to the user's
// worker through `logRequest`; the dashboard reads it back page by page.

import { type ApiCall, errorText, ok, queryInteger, queryLimit, queryText } from "../http";
import { BoundedLog } from "../store";

export interface RequestLog {
  id: string;
  requestId: string;
  /** Start of the exchange, milliseconds since the epoch. */
  timestamp: number;
  method: string;
  url: string;
  path: string;
  status: number;
  statusText: string;
  /** Whole milliseconds from start until the log call. */
  duration: number;
  requestHeaders: Record<string, string>;
  responseHeaders: Record<string, string>;
  requestBody: string | null;
  responseBody: string | null;
  error: string | null;
}

export const REQUEST_LOG_CAPACITY = 1000;
export const DEFAULT_PAGE = 100;
const BODY_LIMIT = 50000;
const TRUNCATED_MARKER = "\\n... [truncated]";
const TEXT_TYPES = ["json", "text", "xml", "html", "form", "javascript", "css"];

const store = new BoundedLog<RequestLog>(REQUEST_LOG_CAPACITY);

function headerObject(headers: Headers): Record<string, string> {
  const result: Record<string, string> = {};
  for (const [name, value] of headers) result[name] = value;
  return result;
}

function isTextual(contentType: string): boolean {
  // An event stream never ends on its own; waiting for it would hold the
  // entry's body open for the life of the connection.
  if (contentType.includes("event-stream")) return false;
  return contentType === "" || TEXT_TYPES.some((word) => contentType.includes(word));
}

/** Reads at most BODY_LIMIT characters of a body and stops the stream there. */
async function readCapped(body: ReadableStream<Uint8Array>): Promise<string> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let text = "";
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      text += decoder.decode(value, { stream: true });
      if (text.length >= BODY_LIMIT) {
        await reader.cancel();
        return text.slice(0, BODY_LIMIT) + TRUNCATED_MARKER;
      }
    }
    text += decoder.decode();
  } finally {
    reader.releaseLock();
  }
  return text.length >= BODY_LIMIT ? text.slice(0, BODY_LIMIT) + TRUNCATED_MARKER : text;
}

function statusOf(response: Response | null | undefined, error: unknown): number {
  if (response) return response.status;
  return error === undefined || error === null ? 200 : 500;
}

/**
 * Records one exchange. The wrapper hands the returned promise to
 * `ctx.waitUntil`; it never rejects.
 */
export async function logRequest(
  request: Request,
  response: Response | null | undefined,
  startTime: number,
  requestId: string,
  error?: unknown,
  capturedBody?: string | null,
): Promise<void> {
  try {
    const started = Number.isFinite(startTime) ? Math.round(startTime) : Date.now();
    let path = "";
    try {
      // The request target as sent, query included: a replay sends it again.
      const url = new URL(request.url);
      path = url.pathname + url.search;
    } catch {
      path = request.url;
    }
    const entry: RequestLog = {
      id: store.newId("log"),
      requestId: String(requestId),
      timestamp: started,
      method: request.method,
      url: request.url,
      path,
      status: statusOf(response, error),
      statusText: response?.statusText ?? "",
      duration: Math.max(0, Math.round(Date.now() - started)),
      requestHeaders: headerObject(request.headers),
      responseHeaders: response ? headerObject(response.headers) : {},
      requestBody: typeof capturedBody === "string" ? capturedBody : null,
      responseBody: null,
      error: error === undefined || error === null ? null : errorText(error),
    };
    // Listed at once; the response body is filled in when it has been read.
    store.add(entry);
    const body = response?.body;
    if (body && isTextual(response.headers.get("content-type") ?? "")) {
      try {
        const text = await readCapped(body);
        entry.responseBody = text === "" ? null : text;
      } catch {
        // A body that fails to read stays null.
      }
    }
  } catch {
    // Logging must never break the request it describes.
  }
}

// The dashboard filters by class ("4" for every 4xx); a full code matches itself.
function statusMatches(logged: number, wanted: number): boolean {
  return wanted >= 1 && wanted <= 9 ? Math.floor(logged / 100) === wanted : logged === wanted;
}

function listLogs(params: URLSearchParams): Response {
  const limit = queryLimit(params, 0, REQUEST_LOG_CAPACITY, DEFAULT_PAGE);
  const method = queryText(params, "method")?.toUpperCase();
  const status = queryInteger(params, "status", { min: 0, max: 65535 });
  const path = queryText(params, "path");
  const since = queryInteger(params, "since", { min: Number.MIN_SAFE_INTEGER, max: Number.MAX_SAFE_INTEGER });
  const matching = store.list().filter(
    (log) =>
      (method === undefined || log.method.toUpperCase() === method) &&
      (status === undefined || statusMatches(log.status, status)) &&
      (path === undefined || log.path.includes(path)) &&
      (since === undefined || log.timestamp >= since),
  );
  return ok({ logs: matching.slice(0, limit), total: matching.length });
}

export async function logRoutes(call: ApiCall): Promise<Response | undefined> {
  const { method, segments } = call;
  if (segments[0] !== "logs") return undefined;
  if (segments.length === 1 && method === "GET") return listLogs(call.url.searchParams);
  if (segments.length === 2 && segments[1] === "clear" && method === "POST") {
    store.clear();
    return ok();
  }
  return undefined;
}
