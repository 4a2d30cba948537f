import { describe, expect, it } from "vitest";
import { fillTemplate, templatesFor } from "../templates";
import type { ColumnSchema } from "../types";

const col = (name: string, primaryKey = false): ColumnSchema => ({ name, type: "TEXT", nullable: true, primaryKey });

describe("templates", () => {
  it("offers one Create Table per dialect", () => {
    const sqlite = templatesFor("sqlite").find((t) => t.name === "Create Table");
    const pg = templatesFor("postgresql").find((t) => t.name === "Create Table");
    expect(sqlite?.sql).toContain("AUTOINCREMENT");
    expect(pg?.sql).toContain("SERIAL");
    expect(templatesFor("sqlite")).toHaveLength(7);
  });

  it.each<[string, string, string | undefined, ColumnSchema[] | undefined, string]>([
    ["no table", "SELECT * FROM table_name;", undefined, undefined, "SELECT * FROM table_name;"],
    ["table only", "SELECT * FROM table_name;", "users", undefined, "SELECT * FROM users;"],
    [
      "one non-key column drops col2",
      "INSERT INTO table_name (col1, col2) VALUES ('value1', 'value2');",
      "users",
      [col("id", true), col("name")],
      "INSERT INTO users (name) VALUES ('value1');",
    ],
    [
      "two non-key columns",
      "INSERT INTO table_name (col1, col2) VALUES ('value1', 'value2');",
      "t",
      [col("id", true), col("a"), col("b")],
      "INSERT INTO t (a, b) VALUES ('value1', 'value2');",
    ],
    [
      "column_name takes the first non-key column",
      "SELECT * FROM table_name WHERE column_name = 'value';",
      "t",
      [col("id", true), col("email")],
      "SELECT * FROM t WHERE email = 'value';",
    ],
  ])("%s", (_, sql, table, columns, expected) => {
    expect(fillTemplate(sql, table, columns)).toBe(expected);
  });
});
