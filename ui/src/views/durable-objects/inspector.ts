import type { DOInstance } from "./records";

// Pure rules of the Durable Objects view.

export const filterInstances = (instances: DOInstance[], search: string): DOInstance[] => {
  const needle = search.toLowerCase();
  return needle === "" ? instances : instances.filter((i) => i.id.toLowerCase().includes(needle));
};

// A timed refresh only adds instances not listed yet, newest first; listed
// ones keep what was first seen.
export function mergeRefreshed(existing: DOInstance[], fetched: DOInstance[]): DOInstance[] {
  const known = new Set(existing.map((i) => i.id));
  const added = fetched.filter((i) => !known.has(i.id));
  return added.length === 0 ? existing : [...added, ...existing];
}

export const sizeInKb = (bytes: number): string => `${(bytes / 1024).toFixed(1)}KB`;

export const exportFileName = (className: string, instanceId: string): string =>
  `${className}-${instanceId.slice(0, 8)}.json`;

export const rowCountLabel = (count: number | null): string =>
  count === null ? "rows not counted" : `${count} ${count === 1 ? "row" : "rows"}`;

// The export holds the key-value entries only; say so when that is not everything.
export const exportedText = (sqlTableCount: number): string =>
  sqlTableCount === 0 ? "State exported" : "State exported: key-value entries only, the SQL tables are not in the file";

export const entryCountLabel = (count: number): string => `${count} ${count === 1 ? "entry" : "entries"}`;

export function alarmCountdown(scheduledMs: number, nowMs: number): string {
  const remaining = scheduledMs - nowMs;
  if (remaining <= 0) return "Expired (waiting to fire)";
  const s = Math.floor(remaining / 1000);
  const m = Math.floor(s / 60);
  const h = Math.floor(m / 60);
  if (h > 0) return `${h}h ${m % 60}m remaining`;
  if (m > 0) return `${m}m ${s % 60}s remaining`;
  return `${s}s remaining`;
}

// ---- Fetch tab ----

export const FETCH_METHODS = ["GET", "POST", "PUT", "DELETE", "PATCH"] as const;
export type FetchMethod = (typeof FETCH_METHODS)[number];

export const sendsBody = (method: FetchMethod, body: string): boolean =>
  method !== "GET" && method !== "DELETE" && body.trim() !== "";

const STATUS_TEXTS: Record<number, string> = {
  200: "OK",
  201: "Created",
  204: "No Content",
  400: "Bad Request",
  401: "Unauthorized",
  403: "Forbidden",
  404: "Not Found",
  405: "Method Not Allowed",
  409: "Conflict",
  500: "Internal Server Error",
  502: "Bad Gateway",
  503: "Service Unavailable",
};

export const statusText = (status: number, own: string): string => STATUS_TEXTS[status] ?? own;

export function prettyBody(text: string): string {
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

export const replySize = (bytes: number): string => (bytes < 1024 ? `${bytes}B` : `${(bytes / 1024).toFixed(1)}KB`);

export function fetchFailureText(message: string): string {
  if (message.includes("Failed to fetch") || message.includes("NetworkError")) {
    return "Connection failed. Is the worker running?";
  }
  if (message.includes("CORS")) return "CORS error. The worker may not allow cross-origin requests.";
  return message;
}

export type StatusClass = "success" | "redirect" | "client" | "server";
export const statusClass = (status: number): StatusClass =>
  status >= 200 && status < 300 ? "success" : status >= 300 && status < 400 ? "redirect" : status >= 400 && status < 500 ? "client" : "server";
