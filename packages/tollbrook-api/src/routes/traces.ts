// Binding traces and the profiling switch. The wrapper asks
// `isProfilingEnabled` at the start of every request and posts one record
// per traced binding call to /traces/add.

import { type ApiCall, HttpError, ok, readJsonObject, toInteger } from "../http";
import { BoundedLog } from "../store";

export interface BindingTrace {
  id: string;
  requestId: string;
  timestamp: number;
  duration: number;
  type: string;
  binding: string;
  operation: string;
  sql?: string;
  rowCount?: number;
  rowsWritten?: number;
  key?: string;
  hit?: boolean;
  size?: number;
  objectKey?: string;
  contentLength?: number;
  messageCount?: number;
  doId?: string;
  doMethod?: string;
  model?: string;
  inputTokens?: number;
  outputTokens?: number;
  aiInput?: string;
  aiOutput?: string;
  error?: string;
}

export const TRACE_CAPACITY = 2000;

const OPTIONAL_TEXT = ["sql", "key", "objectKey", "doId", "doMethod", "model", "aiInput", "aiOutput"] as const;
const OPTIONAL_INTEGER = [
  "rowCount",
  "rowsWritten",
  "size",
  "contentLength",
  "messageCount",
  "inputTokens",
  "outputTokens",
] as const;

const store = new BoundedLog<BindingTrace>(TRACE_CAPACITY);
let profiling = false;

/** Whether the wrapper should trace binding calls; read synchronously. */
export function isProfilingEnabled(): boolean {
  return profiling;
}

function requiredText(record: Record<string, unknown>, name: string): string {
  const value = record[name];
  if (typeof value !== "string") throw new HttpError(400, `Trace field ${name} must be a string`);
  return value;
}

/**
 * Builds the stored record from a posted one, keeping only known fields in
 * the types the dashboard reads: numbers become whole numbers, and a field
 * of the wrong type is dropped rather than stored.
 */
export function normalizeTrace(record: Record<string, unknown>, fallbackId: () => string): BindingTrace {
  const trace: BindingTrace = {
    id: typeof record["id"] === "string" && record["id"] !== "" ? record["id"] : fallbackId(),
    requestId: requiredText(record, "requestId"),
    timestamp: toInteger(record["timestamp"]) ?? Date.now(),
    duration: toInteger(record["duration"]) ?? 0,
    type: requiredText(record, "type"),
    binding: requiredText(record, "binding"),
    operation: requiredText(record, "operation"),
  };
  for (const name of OPTIONAL_TEXT) {
    const value = record[name];
    if (typeof value === "string") trace[name] = value;
  }
  for (const name of OPTIONAL_INTEGER) {
    const value = toInteger(record[name]);
    if (value !== undefined) trace[name] = value;
  }
  if (typeof record["hit"] === "boolean") trace.hit = record["hit"];
  const error = record["error"];
  if (error !== undefined && error !== null) trace.error = typeof error === "string" ? error : String(error);
  return trace;
}

interface KindStats {
  count: number;
  totalDuration: number;
  errors: number;
}

function traceStats(traces: readonly BindingTrace[]) {
  const byType: Record<string, KindStats> = {};
  const byBinding: Record<string, KindStats & { type: string }> = {};
  const requests = new Set<string>();
  let totalDuration = 0;
  let kvHits = 0;
  let kvMisses = 0;
  for (const trace of traces) {
    const failed = trace.error !== undefined ? 1 : 0;
    const t = (byType[trace.type] ??= { count: 0, totalDuration: 0, errors: 0 });
    t.count += 1;
    t.totalDuration += trace.duration;
    t.errors += failed;
    const b = (byBinding[trace.binding] ??= { count: 0, totalDuration: 0, errors: 0, type: trace.type });
    b.count += 1;
    b.totalDuration += trace.duration;
    b.errors += failed;
    totalDuration += trace.duration;
    if (trace.type === "kv" && trace.hit === true) kvHits += 1;
    if (trace.type === "kv" && trace.hit === false) kvMisses += 1;
    requests.add(trace.requestId);
  }
  return {
    byType,
    byBinding,
    totalTraces: traces.length,
    totalDuration,
    kvHits,
    kvMisses,
    requestCount: requests.size,
  };
}

export async function traceRoutes(call: ApiCall): Promise<Response | undefined> {
  const { method, segments } = call;
  if (segments[0] !== "traces") return undefined;
  const [, second, third] = segments;

  if (segments.length === 1 && method === "GET") return ok(traceStats(store.list()));

  if (segments.length === 2 && second !== undefined) {
    if (method === "GET" && second === "all") return ok(store.list());
    if (method === "POST" && second === "add") {
      const record = await readJsonObject(call.request);
      store.add(normalizeTrace(record, () => store.newId("trace")));
      return ok();
    }
    if (method === "POST" && second === "clear") {
      store.clear();
      return ok();
    }
    if (method === "GET") {
      // A request's calls in the order they started; posts can arrive out
      // of order, so order by start time, then by arrival.
      const traces = store
        .list()
        .filter((trace) => trace.requestId === second)
        .reverse()
        .sort((a, b) => a.timestamp - b.timestamp);
      return ok({ traces, count: traces.length });
    }
    return undefined;
  }

  if (segments.length === 3 && second === "profiling") {
    if (method === "GET" && third === "status") return ok({ enabled: profiling });
    if (method === "POST" && (third === "enable" || third === "disable")) {
      profiling = third === "enable";
      return ok({ enabled: profiling });
    }
  }
  return undefined;
}

