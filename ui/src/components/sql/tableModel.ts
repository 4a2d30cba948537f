// The pure side of the result table: column kinds, cell text, search, sort,
// paging and selection by row key.
import type { ColumnSchema, QueryData } from "./types";

export type ColumnKind = "number" | "boolean" | "datetime" | "date" | "json" | "string";

export interface ColumnDescriptor {
  id: string;
  index: number;
  primaryKey: boolean;
  nullable: boolean;
  kind: ColumnKind;
}

export function columnKind(type: string): ColumnKind {
  const t = type.toLowerCase();
  if (["int", "real", "numeric", "decimal"].some((w) => t.includes(w))) return "number";
  if (t.includes("bool")) return "boolean";
  if (t.includes("timestamp") || t.includes("datetime")) return "datetime";
  if (t.includes("date")) return "date";
  if (t.includes("json")) return "json";
  return "string";
}

export function describeColumns(data: QueryData | undefined, schema: ColumnSchema[] | undefined): ColumnDescriptor[] {
  const names = data && data.columns.length > 0 ? data.columns : (schema ?? []).map((c) => c.name);
  return names.map((name, index) => {
    const entry = schema?.find((c) => c.name === name);
    return {
      id: name,
      index,
      primaryKey: entry?.primaryKey ?? false,
      nullable: entry?.nullable ?? true,
      kind: columnKind(entry?.type ?? "unknown"),
    };
  });
}

// The column bulk delete keys on: the one the host names, else the table's
// primary key when it is a single column. A key of several columns does not
// identify a row by any one of them, so it gives none.
export function keyColumn(primaryKeyColumn: string | undefined, schema: ColumnSchema[] | undefined): string | undefined {
  if (primaryKeyColumn) return primaryKeyColumn;
  const keys = (schema ?? []).filter((c) => c.primaryKey);
  return keys.length === 1 ? keys[0]?.name : undefined;
}

const compact = (value: unknown) => {
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
};

const numberFormat = new Intl.NumberFormat(undefined, { maximumFractionDigits: 6 });

export function formatCell(value: unknown, kind: ColumnKind): string {
  if (value === null || value === undefined) return "NULL";
  switch (kind) {
    case "boolean":
      return value ? "true" : "false";
    case "date":
    case "datetime": {
      const date = new Date(typeof value === "number" || typeof value === "string" ? value : String(value));
      if (Number.isNaN(date.getTime())) return String(value);
      return kind === "date" ? date.toLocaleDateString() : date.toLocaleString();
    }
    case "json":
      if (typeof value === "object") return JSON.stringify(value, null, 2);
      try {
        return JSON.stringify(JSON.parse(String(value)), null, 2);
      } catch {
        return String(value);
      }
    case "number": {
      const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
      return Number.isFinite(n) ? numberFormat.format(n) : String(value);
    }
    default:
      return typeof value === "object" ? compact(value) : String(value);
  }
}

// The raw text a cell's copy button writes.
export function rawCellText(value: unknown): string {
  if (value === null || value === undefined) return "";
  return typeof value === "object" ? compact(value) : String(value);
}

export const CELL_LIMIT = 100;
export const cutCell = (text: string) => (text.length > CELL_LIMIT ? `${text.slice(0, 97)}...` : text);

const cellText = (value: unknown) => (typeof value === "object" ? compact(value) : String(value));

// Row positions in the data that pass the search, in data order.
export function filterRows(rows: unknown[][], search: string): number[] {
  const all = rows.map((_, i) => i);
  const needle = search.trim() === "" ? "" : search.toLowerCase();
  if (needle === "") return all;
  return all.filter((i) =>
    (rows[i] ?? []).some((cell) => cell !== null && cell !== undefined && cellText(cell).toLowerCase().includes(needle)),
  );
}

export type SortDirection = "asc" | "desc";
export interface SortState {
  column: number;
  direction: SortDirection;
}

// Ascending: nulls first; descending reverses the whole order.
export function sortRows(rows: unknown[][], positions: number[], sort: SortState | null): number[] {
  if (!sort) return positions;
  const collator = new Intl.Collator(undefined, { numeric: false });
  const sign = sort.direction === "asc" ? 1 : -1;
  const cell = (i: number) => rows[i]?.[sort.column];
  const compare = (a: unknown, b: unknown): number => {
    const an = a === null || a === undefined;
    const bn = b === null || b === undefined;
    if (an || bn) return an === bn ? 0 : an ? -1 : 1;
    if (typeof a === "number" && typeof b === "number") return a - b;
    return collator.compare(cellText(a), cellText(b));
  };
  return [...positions].sort((x, y) => sign * compare(cell(x), cell(y)) || x - y);
}

export function nextSort(current: SortState | null, column: number): SortState | null {
  if (!current || current.column !== column) return { column, direction: "asc" };
  return current.direction === "asc" ? { column, direction: "desc" } : null;
}

export const pageCount = (rowCount: number, pageSize: number) => Math.max(1, Math.ceil(rowCount / pageSize));

export function pageRange(total: number, pageIndex: number, pageSize: number): string {
  if (total === 0) return "No rows";
  const first = pageIndex * pageSize + 1;
  const last = Math.min(total, (pageIndex + 1) * pageSize);
  const fmt = (n: number) => n.toLocaleString();
  return `${fmt(first)}–${fmt(last)} of ${fmt(total)}`;
}

// A row's identity for the selection: its key cell when a key column is
// known, else its place in the data. Either survives sorting, searching and
// paging, so the checks always mark the rows the user picked.
export function rowKey(row: unknown[] | undefined, position: number, keyIndex: number): string {
  if (keyIndex < 0) return `#${position}`;
  return compact(row?.[keyIndex] ?? null);
}

// Whether a key cell names its row exactly, so that a deletion by it takes
// that row alone: NULL matches nothing in IN (...), and an integer beyond
// 2^53 may have been rounded on its way as a JSON number, into a neighbour's
// key. Objects and arrays are no key values at all.
export function carriedKey(value: unknown): boolean {
  if (typeof value === "string" || typeof value === "boolean") return true;
  if (typeof value !== "number" || !Number.isFinite(value)) return false;
  return !Number.isInteger(value) || Number.isSafeInteger(value);
}

// Whether the row may be ticked: every row without a key column, else only a
// row whose key is carried exactly.
export const selectable = (row: unknown[] | undefined, keyIndex: number): boolean =>
  keyIndex < 0 || carriedKey(row?.[keyIndex]);

// The key values of the selected rows, in data order, one per selected key.
export function selectedKeyValues(rows: unknown[][], selection: ReadonlySet<string>, keyIndex: number): unknown[] {
  if (keyIndex < 0 || selection.size === 0) return [];
  const out: unknown[] = [];
  const seen = new Set<string>();
  rows.forEach((row, position) => {
    const key = rowKey(row, position, keyIndex);
    if (selection.has(key) && !seen.has(key) && selectable(row, keyIndex)) {
      seen.add(key);
      out.push(row[keyIndex] ?? null);
    }
  });
  return out;
}
