import { describe, expect, it } from "vitest";
import { deleteStatement, firstRowsStatement, quoteIdent, sqlLiteral, withoutDeleted } from "../sql";

describe("Hyperdrive statements", () => {
  it("quotes identifiers and doubles inner quotes", () => {
    expect(quoteIdent('Odd"Name')).toBe('"Odd""Name"');
    expect(firstRowsStatement({ schema: "billing", name: "invoices" })).toBe('SELECT * FROM "billing"."invoices" LIMIT 100');
  });

  it.each([
    [null, "NULL"],
    [undefined, "NULL"],
    [42, "42"],
    [1.5, "1.5"],
    [true, "TRUE"],
    [false, "FALSE"],
    ["it's", "'it''s'"],
    ["a\\b", "E'a\\\\b'"],
    ["\\' OR true) --", "E'\\\\'' OR true) --'"],
  ])("writes %p as %s", (value, literal) => {
    expect(sqlLiteral(value)).toBe(literal);
  });

  it("deletes by key and drops the deleted rows compared as text", () => {
    expect(deleteStatement({ schema: "public", name: "t" }, "id", [1, 2])).toBe(
      'DELETE FROM "public"."t" WHERE "id" IN (1, 2) RETURNING "id"',
    );
    expect(withoutDeleted(["id", "v"], [[1, "a"], ["2", "b"], [3, "c"]], "id", [2, 3])).toEqual([[1, "a"]]);
    expect(withoutDeleted(["v"], [["a"]], "id", [1])).toBeNull();
  });
});
