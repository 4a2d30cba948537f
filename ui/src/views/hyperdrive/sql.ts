import type { ActiveTable } from "./types";

// A schema, table or column name in double quotes, inner quotes doubled.
export const quoteIdent = (name: string): string => `"${name.replaceAll('"', '""')}"`;

export const qualifiedName = (table: ActiveTable): string => `${quoteIdent(table.schema)}.${quoteIdent(table.name)}`;

// The statement that shows a table's first rows.
export const firstRowsStatement = (table: ActiveTable): string => `SELECT * FROM ${qualifiedName(table)} LIMIT 100`;

// A key value written into the statement text: the command takes no parameters.
// A text with a backslash is written as an escape string, which reads the same
// whatever standard_conforming_strings says; a plain one would let the
// backslash end the literal early where that setting is off.
export function sqlLiteral(value: unknown): string {
  if (value === null || value === undefined) return "NULL";
  if (typeof value === "number") return String(value);
  if (typeof value === "boolean") return value ? "TRUE" : "FALSE";
  const text = String(value).replaceAll("'", "''");
  return text.includes("\\") ? `E'${text.replaceAll("\\", "\\\\")}'` : `'${text}'`;
}

// Returns the keys it removed: the count told is the server's, not the ticks'.
export const deleteStatement = (table: ActiveTable, keyColumn: string, values: unknown[]): string =>
  `DELETE FROM ${qualifiedName(table)} WHERE ${quoteIdent(keyColumn)} IN (${values.map(sqlLiteral).join(", ")}) RETURNING ${quoteIdent(keyColumn)}`;

// Rows left after a deletion, key cells compared as text.
export function withoutDeleted(
  columns: string[],
  rows: unknown[][],
  keyColumn: string,
  values: unknown[],
): unknown[][] | null {
  const at = columns.indexOf(keyColumn);
  if (at < 0) return null;
  const gone = new Set(values.map((v) => String(v)));
  return rows.filter((row) => !gone.has(String(row[at])));
}
