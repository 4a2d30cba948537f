import type { ConsoleLog } from "../../lib/types";

export const LINE_LIMIT = 500;
export const LEVELS = ["all", "info", "warn", "error", "debug"] as const;

// Display rows, oldest first, from the newest-first capture: filtered by
// level first, then consecutive lines of one timestamp and level merged.
export function displayRows(newestFirst: readonly ConsoleLog[], level: string): ConsoleLog[] {
  const kept = level === "all" ? newestFirst : newestFirst.filter((line) => line.level === level);
  const rows: ConsoleLog[] = [];
  for (let i = kept.length - 1; i >= 0; i--) {
    const line = kept[i] as ConsoleLog;
    const last = rows[rows.length - 1];
    if (last && last.timestamp === line.timestamp && last.level === line.level) {
      last.message += `\n${line.message}`;
    } else {
      rows.push({ ...line });
    }
  }
  return rows;
}

// 24-hour local time with milliseconds: 09:05:03.007.
export function formatLineTime(timestampMs: number): string {
  const date = new Date(timestampMs);
  const pad = (n: number, width = 2) => String(n).padStart(width, "0");
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`;
}

// Whether the list follows new output: the visible bottom within 50 px of the end.
export const nearEnd = (box: { scrollTop: number; clientHeight: number; scrollHeight: number }): boolean =>
  box.scrollHeight - box.scrollTop - box.clientHeight < 50;
