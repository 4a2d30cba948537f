import { describe, expect, it } from "vitest";
import { exactKeyType, ownColumns, showsTable } from "../origins";
import type { ColumnOrigin, HyperdriveQueryResult } from "../types";

const items = { schema: "public", name: "items" };
const at = (schema: string, table: string, column: string): ColumnOrigin => ({ schema, table, column });
const result = (columns: string[], origins?: Array<ColumnOrigin | null>): HyperdriveQueryResult => ({
  columns,
  rows: [],
  rowCount: 0,
  origins,
});

describe("columns by their origin", () => {
  it.each<[string, HyperdriveQueryResult, boolean, string[]]>([
    ["the table's own columns", result(["id", "name"], [at("public", "items", "id"), at("public", "items", "name")]), true, ["id", "name"]],
    // A bare name the search path resolved to another schema's table.
    ["another schema's table of that name", result(["id", "name"], [at("acme", "items", "id"), at("acme", "items", "name")]), false, []],
    ["a computed key beside a stored name", result(["id", "name"], [null, at("public", "items", "name")]), true, ["name"]],
    ["columns under each other's names", result(["id", "name"], [at("public", "items", "name"), at("public", "items", "id")]), true, []],
    ["a name shown twice, once computed", result(["id", "id"], [at("public", "items", "id"), null]), true, []],
    ["an answer without origins", result(["id"]), false, []],
  ])("%s", (_, shown, own, stored) => {
    expect(showsTable(shown, items)).toBe(own);
    expect([...ownColumns(shown, items)].sort()).toEqual(stored);
  });

  it.each<[string | undefined, boolean]>([
    ["integer", true],
    ["bigint", true],
    ["text", true],
    ["character varying", true],
    ["uuid", true],
    ["timestamp without time zone", false],
    ["time without time zone", false],
    ["numeric", false],
    ["double precision", false],
    ["date", false],
    [undefined, false],
  ])("keys of type %s travel exactly: %s", (type, exact) => {
    expect(exactKeyType(type)).toBe(exact);
  });
});
