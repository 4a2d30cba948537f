// Request-log, trace and replay records as the backend writes them.

export interface RequestLog {
  id: string;
  requestId: string;
  timestamp: number;
  method: string;
  url: string;
  path: string;
  status: number;
  statusText: string;
  duration: number;
  requestHeaders: Record<string, string>;
  responseHeaders: Record<string, string>;
  requestBody: string | null;
  responseBody: string | null;
  error: string | null;
}

export interface LogsResult {
  logs: RequestLog[];
  total: number;
}

export interface ReplayResponse {
  status: number;
  headers: Record<string, string>;
  body: string | null;
  duration: number;
}

export interface BindingTrace {
  id: string;
  requestId: string;
  timestamp: number;
  duration: number;
  type: string;
  binding: string;
  operation: string;
  sql?: string | null;
  rowCount?: number | null;
  rowsWritten?: number | null;
  key?: string | null;
  hit?: boolean | null;
  size?: number | null;
  objectKey?: string | null;
  contentLength?: number | null;
  messageCount?: number | null;
  doId?: string | null;
  doMethod?: string | null;
  model?: string | null;
  inputTokens?: number | null;
  outputTokens?: number | null;
  aiInput?: string | null;
  aiOutput?: string | null;
  error?: string | null;
}

export interface TracesResult {
  traces: BindingTrace[];
  count: number;
}

export interface TraceTypeStats {
  count: number;
  totalDuration: number;
  errors: number;
}

export interface TraceBindingStats extends TraceTypeStats {
  type: string;
}

export interface TraceStats {
  byType: Record<string, TraceTypeStats>;
  byBinding: Record<string, TraceBindingStats>;
  totalTraces: number;
  totalDuration: number;
  kvHits: number;
  kvMisses: number;
  requestCount: number;
}

// After a refresh the selection follows its id; an entry no longer listed
// stays selected; with nothing selected, the first entry (when `pickFirst`).
export function followSelection<T extends { id: string }>(
  list: readonly T[],
  selected: T | null,
  pickFirst = true,
): T | null {
  if (selected) return list.find((entry) => entry.id === selected.id) ?? selected;
  return pickFirst ? (list[0] ?? null) : null;
}
