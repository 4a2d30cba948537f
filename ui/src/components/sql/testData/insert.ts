// Default generator per column and the INSERT statement the dialog builds.
import type { TableColumn } from "../types";
import { generate, isActiveChoice } from "./generators";
import type { FakeValue } from "./generators";

export function defaultChoice(column: TableColumn): string {
  const name = column.name.toLowerCase();
  const type = column.type.toLowerCase();
  const has = (...words: string[]) => words.some((w) => name.includes(w));
  if (column.pk) {
    if (type.includes("uuid")) return "UUID";
    if (type.includes("int") || type.includes("serial") || name === "id") return "Auto Increment";
  }
  if (has("email")) return "Email";
  if (has("name") && has("first")) return "First Name";
  if (has("name") && has("last")) return "Last Name";
  if (has("username")) return "Username";
  if (has("name") && has("full", "user")) return "Full Name";
  if (has("phone")) return "Phone Number";
  if (has("address")) return "Street Address";
  if (has("city")) return "City";
  if (has("state")) return "State";
  if (has("country")) return "Country";
  if (has("zip", "postal")) return "Zip Code";
  if (has("url", "website")) return "URL";
  if (has("password")) return "Password";
  if (has("title")) return "Job Title";
  if (has("company")) return "Company Name";
  if (has("product")) return "Product Name";
  if (has("price", "amount", "cost")) return "Price";
  if (has("description", "bio")) return "Paragraph";
  if (has("uuid", "guid")) return "UUID";
  if (has("date", "created", "updated")) return "Past Date";
  if (has("active", "enabled", "is_")) return "Boolean";
  if (type === "uuid") return "UUID";
  if (type.includes("serial")) return "Auto Increment";
  if (type.includes("int")) return "Integer";
  if (["float", "real", "double", "numeric", "decimal"].some((w) => type.includes(w))) return "Float";
  if (type.includes("bool")) return "Boolean";
  if (type.includes("timestamp") || type.includes("datetime") || type === "date") return "Past Date";
  if (type.includes("json")) return "Sentence";
  return "Word";
}

export function clampRowCount(text: string): number {
  const n = Number.parseInt(text, 10);
  if (Number.isNaN(n)) return 1;
  return Math.min(1000, Math.max(1, n));
}

// Both SQLite and PostgreSQL (with standard strings) read a quote doubled
// inside single quotes as one quote and a backslash as itself, so doubling
// is the whole escape. A NUL cannot travel inside SQL text and is dropped.
export function sqlLiteral(value: FakeValue): string {
  if (value === null) return "NULL";
  if (typeof value === "boolean") return value ? "1" : "0";
  if (typeof value === "number") return Number.isFinite(value) ? String(value) : "NULL";
  return `'${value.replaceAll("\u0000", "").replaceAll("'", "''")}'`;
}

export const quoteIdent = (name: string) => `"${name.replaceAll('"', '""')}"`;

export function buildInsert(
  table: string,
  columns: TableColumn[],
  choices: Record<string, string>,
  rowCount: number,
  make: (label: string) => FakeValue = generate,
): string {
  const active = columns.filter((c) => isActiveChoice(choices[c.name] ?? ""));
  const rows: string[] = [];
  for (let r = 0; r < rowCount; r += 1) {
    rows.push(`(${active.map((c) => sqlLiteral(make(choices[c.name] ?? ""))).join(", ")})`);
  }
  return `INSERT INTO ${quoteIdent(table)} (${active.map((c) => quoteIdent(c.name)).join(", ")}) VALUES\n${rows.join(",\n")}`;
}
