import type { LogsFilter } from "../../lib/commands";

export const METHOD_FILTERS = ["all", "GET", "POST", "PUT", "PATCH", "DELETE"] as const;
export const STATUS_FILTERS = [
  { value: "all", label: "All" },
  { value: "2", label: "2xx" },
  { value: "3", label: "3xx" },
  { value: "4", label: "4xx" },
  { value: "5", label: "5xx" },
] as const;

export interface Filters {
  method: string;
  status: string;
  path: string;
}

export const INITIAL_FILTERS: Filters = { method: "all", status: "all", path: "" };
export const LIST_LIMIT = 200;

// The `get_logs` arguments: a filter at its initial value is left out.
export function logsArguments(filters: Filters): LogsFilter {
  const args: LogsFilter = { limit: LIST_LIMIT };
  if (filters.method !== "all") args.method = filters.method;
  if (filters.status !== "all") args.status = Number(filters.status);
  if (filters.path !== "") args.pathFilter = filters.path;
  return args;
}

export const filtersChanged = (filters: Filters): boolean =>
  filters.method !== INITIAL_FILTERS.method ||
  filters.status !== INITIAL_FILTERS.status ||
  filters.path !== INITIAL_FILTERS.path;

// The breadcrumb's path: the query string left off.
export const pathOnly = (path: string): string => path.split("?")[0] ?? path;
