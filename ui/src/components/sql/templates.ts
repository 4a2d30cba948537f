import type { ColumnSchema, SqlDialect } from "./types";

export interface QueryTemplate {
  name: string;
  description: string;
  sql: string;
  dialect?: SqlDialect;
}

const TEMPLATES: QueryTemplate[] = [
  { name: "Select All", description: "Select all columns from a table", sql: "SELECT * FROM table_name LIMIT 100;" },
  { name: "Count Rows", description: "Count total rows in a table", sql: "SELECT COUNT(*) FROM table_name;" },
  {
    name: "Select with WHERE",
    description: "Select rows matching a condition",
    sql: "SELECT * FROM table_name WHERE column_name = 'value';",
  },
  {
    name: "Insert Row",
    description: "Insert a new row",
    sql: "INSERT INTO table_name (col1, col2) VALUES ('value1', 'value2');",
  },
  {
    name: "Update Row",
    description: "Update existing rows",
    sql: "UPDATE table_name SET column_name = 'new_value' WHERE id = 1;",
  },
  { name: "Delete Row", description: "Delete rows matching a condition", sql: "DELETE FROM table_name WHERE id = 1;" },
  {
    name: "Create Table",
    description: "Create a new table",
    sql: [
      "CREATE TABLE table_name (",
      "  id INTEGER PRIMARY KEY AUTOINCREMENT,",
      "  name TEXT NOT NULL,",
      "  created_at DATETIME DEFAULT CURRENT_TIMESTAMP",
      ");",
    ].join("\n"),
    dialect: "sqlite",
  },
  {
    name: "Create Table",
    description: "Create a new table",
    sql: [
      "CREATE TABLE table_name (",
      "  id SERIAL PRIMARY KEY,",
      "  name VARCHAR(255) NOT NULL,",
      "  created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP",
      ");",
    ].join("\n"),
    dialect: "postgresql",
  },
];

export const templatesFor = (dialect: SqlDialect) =>
  TEMPLATES.filter((t) => t.dialect === undefined || t.dialect === dialect);

export function fillTemplate(sql: string, table?: string, columns?: ColumnSchema[]): string {
  let out = sql;
  if (!table) return out;
  out = out.replaceAll("table_name", table);
  if (!columns || columns.length === 0) return out;
  const plain = columns.filter((c) => !c.primaryKey);
  const first = plain[0] ?? columns[0];
  if (first) out = out.replaceAll("column_name", first.name);
  if (columns.length >= 2) {
    if (plain.length >= 2) {
      out = out.replaceAll("col1", plain[0]?.name ?? "col1").replaceAll("col2", plain[1]?.name ?? "col2");
    } else if (plain.length === 1) {
      out = out
        .replaceAll("col1", plain[0]?.name ?? "col1")
        .replaceAll(", col2", "")
        .replaceAll(", 'value2'", "");
    }
  }
  return out;
}
