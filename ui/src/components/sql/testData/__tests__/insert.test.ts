import { describe, expect, it } from "vitest";
import type { TableColumn } from "../../types";
import { CHOICES, generate, GENERATOR_GROUPS } from "../generators";
import { buildInsert, clampRowCount, defaultChoice, sqlLiteral } from "../insert";

const col = (name: string, type = "TEXT", pk = false, notnull = false): TableColumn => ({ name, type, notnull, pk });

describe("default generator", () => {
  it.each<[TableColumn, string]>([
    [col("id", "INTEGER", true), "Auto Increment"],
    [col("id", "TEXT", true), "Auto Increment"],
    [col("key", "uuid", true), "UUID"],
    [col("email"), "Email"],
    [col("username"), "Username"],
    [col("user_name"), "Full Name"],
    [col("first_name"), "First Name"],
    [col("last_name"), "Last Name"],
    [col("created_at", "DATETIME"), "Past Date"],
    [col("is_active", "BOOLEAN"), "Boolean"],
    [col("bio"), "Paragraph"],
    [col("total", "BIGINT"), "Integer"],
    [col("ratio", "double precision"), "Float"],
    [col("payload", "jsonb"), "Sentence"],
    [col("serial_no", "serial"), "Auto Increment"],
    [col("misc", ""), "Word"],
  ])("%j", (column, expected) => {
    expect(defaultChoice(column)).toBe(expected);
  });
});

describe("row count", () => {
  it.each([["0", 1], ["5000", 1000], ["abc", 1], ["25", 25]])("%s gives %d", (text, n) => {
    expect(clampRowCount(text)).toBe(n);
  });
});

describe("literals", () => {
  it.each<[Parameters<typeof sqlLiteral>[0], string]>([
    [null, "NULL"],
    [true, "1"],
    [false, "0"],
    [12.5, "12.5"],
    [Number.NaN, "NULL"],
    ["O'Brien", "'O''Brien'"],
    ["x'); DROP TABLE users; --", "'x''); DROP TABLE users; --'"],
    ["back\\slash", "'back\\slash'"],
    ["nul\u0000byte", "'nulbyte'"],
  ])("%j", (value, expected) => {
    expect(sqlLiteral(value)).toBe(expected);
  });
});

describe("buildInsert", () => {
  const columns = [col("id", "INTEGER", true), col('we"ird'), col("note")];

  it("leaves inactive columns out and writes one row per line", () => {
    const sql = buildInsert("users", columns, { id: "Auto Increment", 'we"ird': "Word", note: "Skip (NULL)" }, 10, () => "v");
    const [head, ...rows] = sql.split("\n");
    expect(head).toBe('INSERT INTO "users" ("we""ird") VALUES');
    expect(rows).toHaveLength(10);
    expect(rows[0]).toBe("('v'),");
    expect(rows[9]).toBe("('v')");
  });

  it("every generator gives a value of the promised kind", () => {
    expect(GENERATOR_GROUPS.flatMap((g) => g.choices)).toHaveLength(37);
    expect(generate("RGB Color")).toMatch(/^#[0-9a-f]{6}$/);
    expect(generate("Price")).toMatch(/^\d+\.\d{2}$/);
    expect(generate("Binary")).toMatch(/^[01]+$/);
    expect(generate("Past Date")).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(typeof generate("Boolean")).toBe("boolean");
    expect(generate("Skip (NULL)")).toBeNull();
    expect(CHOICES.get("Auto Increment")?.make).toBeUndefined();
  });
});
