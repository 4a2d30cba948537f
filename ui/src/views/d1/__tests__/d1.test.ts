import { describe, expect, it } from "vitest";
import { deleteStatement, keyColumnOf, selectFirstRows, simplifyD1Error, withoutRows } from "../d1";

describe("D1 statements", () => {
  it("quotes names with doubled quotes", () => {
    expect(selectFirstRows('we"ird')).toBe('SELECT * FROM "we""ird" LIMIT 100;');
    expect(deleteStatement("users", "id", 2)).toBe('DELETE FROM "users" WHERE "id" IN (?, ?) RETURNING "id"');
  });

  it("drops deleted rows by key text", () => {
    const result = { columns: ["id", "n"], rows: [[1, "a"], [2, "b"], [3, "c"]], rowCount: 3, duration: 1 };
    expect(withoutRows(result, "id", ["1", 3])).toMatchObject({ rows: [[2, "b"]], rowCount: 1 });
  });

  it.each<[string, Array<{ name: string; pk: boolean }>, string | undefined]>([
    ["one key", [{ name: "id", pk: true }, { name: "a", pk: false }], "id"],
    ["two keys", [{ name: "a", pk: true }, { name: "b", pk: true }], undefined],
    ["none", [{ name: "a", pk: false }], undefined],
  ])("key column: %s", (_, cols, expected) => {
    expect(keyColumnOf(cols.map((c) => ({ ...c, type: "", notnull: false })))).toBe(expected);
  });
});

describe("simplifyD1Error", () => {
  it.each([
    ["D1 query failed: FOREIGN KEY constraint failed: SQLITE_CONSTRAINT", "Cannot complete: a foreign key constraint was violated"],
    ["UNIQUE constraint failed: users.email", "Cannot complete: a unique constraint was violated"],
    ["D1_ERROR: no such table: x: SQLITE_ERROR", "no such table: x"],
    ["D1 query failed: Error: D1_ERROR: near \"selec\": syntax error at offset 0: SQLITE_ERROR", 'near "selec": syntax error at offset 0'],
    ["Wrangler not running", "Wrangler not running"],
  ])("%s", (input, expected) => {
    expect(simplifyD1Error(input)).toBe(expected);
  });
});
