// The per-database query history kept in local storage, newest first.

export interface SqlHistoryEntry {
  id: string;
  query: string;
  timestamp: number;
  duration?: number;
  rowCount?: number;
  error?: string;
  database?: string;
}

export const HISTORY_PREFIX = "tollbrook_sql_history_";
export const HISTORY_LIMIT = 50;

export const newEntryId = (now: number) => `${now}-${Math.random().toString(36).slice(2, 9)}`;

function readEntry(value: unknown): SqlHistoryEntry | null {
  if (typeof value !== "object" || value === null) return null;
  const r = value as Record<string, unknown>;
  if (typeof r.query !== "string" || typeof r.timestamp !== "number") return null;
  const entry: SqlHistoryEntry = {
    id: typeof r.id === "string" ? r.id : newEntryId(Date.now()),
    query: r.query,
    timestamp: r.timestamp,
  };
  if (typeof r.duration === "number") entry.duration = r.duration;
  if (typeof r.rowCount === "number") entry.rowCount = r.rowCount;
  if (typeof r.error === "string") entry.error = r.error;
  if (typeof r.database === "string") entry.database = r.database;
  return entry;
}

export function loadHistory(storageKey: string, storage: Storage | undefined = globalThis.localStorage): SqlHistoryEntry[] {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(HISTORY_PREFIX + storageKey) ?? "[]");
    if (!Array.isArray(parsed)) return [];
    return parsed.map(readEntry).filter((e): e is SqlHistoryEntry => e !== null);
  } catch {
    return [];
  }
}

export function saveHistory(
  storageKey: string,
  entries: SqlHistoryEntry[],
  storage: Storage | undefined = globalThis.localStorage,
): void {
  try {
    storage?.setItem(HISTORY_PREFIX + storageKey, JSON.stringify(entries));
  } catch {
    // The history then lives in memory only.
  }
}

export function addToHistory(entries: SqlHistoryEntry[], query: string, now = Date.now()): SqlHistoryEntry[] {
  const trimmed = query.trim();
  if (trimmed === "") return entries;
  const rest = entries.filter((e) => e.query !== trimmed);
  return [{ id: newEntryId(now), query: trimmed, timestamp: now }, ...rest].slice(0, HISTORY_LIMIT);
}

export function searchHistory(entries: SqlHistoryEntry[], search: string): SqlHistoryEntry[] {
  if (search === "") return entries.slice(0, 20);
  const needle = search.toLowerCase();
  return entries.filter((e) => e.query.toLowerCase().includes(needle));
}

export function historyQueryLabel(query: string): string {
  const flat = query.replace(/\s+/g, " ");
  return flat.length > 100 ? `${flat.slice(0, 97)}...` : flat;
}

const twoDigits = (n: number) => String(n).padStart(2, "0");

export function runTimeLabel(timestamp: number, now: Date = new Date()): string {
  const at = new Date(timestamp);
  const time = `${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}`;
  const day = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const today = day(now);
  if (day(at) === today) return `Today ${time}`;
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1).getTime();
  if (day(at) === yesterday) return `Yesterday ${time}`;
  return `${at.toLocaleDateString(undefined, { month: "short", day: "numeric" })} ${time}`;
}
