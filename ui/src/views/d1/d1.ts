// The D1 view's pure rules: quoting, statements it builds, failure texts.
import type { ColumnSchema, TableColumn } from "../../components/sql";
import { stripD1Error } from "../../lib/errors";

export interface D1QueryResult {
  columns: string[];
  rows: unknown[][];
}

export interface D1Result extends D1QueryResult {
  rowCount: number;
  duration: number;
}

export const INITIAL_SQL = "SELECT * FROM sqlite_master WHERE type='table';";

export const quoteName = (name: string) => `"${name.replaceAll('"', '""')}"`;

export const selectFirstRows = (table: string) => `SELECT * FROM ${quoteName(table)} LIMIT 100;`;

// The deleted rows' keys come back, so what is told and taken off the screen
// is what the database removed.
export function deleteStatement(table: string, keyColumn: string, count: number): string {
  const marks = Array.from({ length: count }, () => "?").join(", ");
  return `DELETE FROM ${quoteName(table)} WHERE ${quoteName(keyColumn)} IN (${marks}) RETURNING ${quoteName(keyColumn)}`;
}

export const asText = (value: unknown) => (typeof value === "object" && value !== null ? JSON.stringify(value) : String(value));

// The result without the rows whose key cell, as text, is one of the values.
export function withoutRows(result: D1Result, keyColumn: string, values: unknown[]): D1Result {
  const at = result.columns.indexOf(keyColumn);
  if (at < 0) return result;
  const gone = new Set(values.map(asText));
  const rows = result.rows.filter((row) => !gone.has(asText(row[at])));
  return { ...result, rows, rowCount: rows.length };
}

export function columnSchema(schema: TableColumn[]): ColumnSchema[] {
  return schema.map((c) => ({ name: c.name, type: c.type || "TEXT", nullable: !c.notnull, primaryKey: c.pk }));
}

// Only a single-column primary key identifies a row for deletion.
export function keyColumnOf(schema: TableColumn[]): string | undefined {
  const keys = schema.filter((c) => c.pk);
  return keys.length === 1 ? keys[0]?.name : undefined;
}

export function simplifyD1Error(text: string): string {
  if (text.includes("FOREIGN KEY constraint failed")) return "Cannot complete: a foreign key constraint was violated";
  if (text.includes("UNIQUE constraint failed")) return "Cannot complete: a unique constraint was violated";
  if (text.includes("D1_ERROR")) return stripD1Error(text);
  return text;
}
