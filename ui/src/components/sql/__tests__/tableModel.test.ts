import { describe, expect, it } from "vitest";
import {
  carriedKey, columnKind, cutCell, describeColumns, filterRows, formatCell, keyColumn, nextSort, pageCount, pageRange,
  rawCellText, rowKey, selectedKeyValues, sortRows,
} from "../tableModel";
import type { ColumnSchema } from "../types";

const col = (name: string, type = "TEXT", primaryKey = false): ColumnSchema => ({ name, type, nullable: true, primaryKey });

describe("column kinds", () => {
  it.each([
    ["INTEGER", "number"], ["decimal(10,2)", "number"], ["BOOLEAN", "boolean"], ["timestamp with time zone", "datetime"],
    ["DATE", "date"], ["jsonb", "json"], ["TEXT", "string"], ["unknown", "string"],
  ])("%s is %s", (type, kind) => {
    expect(columnKind(type)).toBe(kind);
  });

  it("takes names from the data, else the schema", () => {
    expect(describeColumns({ columns: ["a"], rows: [] }, [col("a", "INT", true)])[0]).toMatchObject({ kind: "number", primaryKey: true });
    expect(describeColumns(undefined, [col("x")]).map((c) => c.id)).toEqual(["x"]);
  });
});

describe("key column", () => {
  it.each<[string, string | undefined, ColumnSchema[], string | undefined]>([
    ["host names one", "slug", [col("id", "INT", true)], "slug"],
    ["single primary key", undefined, [col("id", "INT", true), col("a")], "id"],
    ["composite key gives none", undefined, [col("a", "INT", true), col("b", "INT", true)], undefined],
    ["no key", undefined, [col("a")], undefined],
  ])("%s", (_, named, schema, expected) => {
    expect(keyColumn(named, schema)).toBe(expected);
  });
});

describe("cells", () => {
  it.each<[unknown, Parameters<typeof formatCell>[1], string]>([
    [null, "string", "NULL"],
    [undefined, "number", "NULL"],
    [0, "boolean", "false"],
    [{ a: 1 }, "string", '{"a":1}'],
    ['{"a":1}', "json", '{\n  "a": 1\n}'],
    ["not json", "json", "not json"],
    ["abc", "number", "abc"],
  ])("%j as %s", (value, kind, expected) => {
    expect(formatCell(value, kind)).toBe(expected);
  });

  it("cuts long text and copies raw values", () => {
    const long = "x".repeat(150);
    expect(cutCell(long)).toBe(`${"x".repeat(97)}...`);
    expect(rawCellText(null)).toBe("");
    expect(rawCellText({ a: [1] })).toBe('{"a":[1]}');
  });
});

describe("search, sort and paging", () => {
  const rows = [
    [1, "Bob", null],
    [2, null, "x"],
    [3, "alice", "y"],
    [10, "Carol", null],
  ];

  it.each<[string, string, number[]]>([
    ["blank keeps all", "  ", [0, 1, 2, 3]],
    ["ignores case across columns", "AL", [2]],
    ["numbers as text", "10", [3]],
    ["nothing matches", "zzz", []],
  ])("search: %s", (_, search, expected) => {
    expect(filterRows(rows, search)).toEqual(expected);
  });

  it("sorts with nulls first ascending and last descending, numbers numerically", () => {
    const all = [0, 1, 2, 3];
    expect(sortRows(rows, all, { column: 1, direction: "asc" })).toEqual([1, 2, 0, 3]);
    expect(sortRows(rows, all, { column: 1, direction: "desc" })).toEqual([3, 0, 2, 1]);
    expect(sortRows(rows, all, { column: 0, direction: "desc" })).toEqual([3, 2, 1, 0]);
    expect(sortRows(rows, all, null)).toBe(all);
  });

  it("cycles the sort through three states", () => {
    const a = nextSort(null, 1);
    const b = nextSort(a, 1);
    expect([a, b, nextSort(b, 1), nextSort(b, 2)]).toEqual([
      { column: 1, direction: "asc" }, { column: 1, direction: "desc" }, null, { column: 2, direction: "asc" },
    ]);
  });

  it("pages", () => {
    expect(pageCount(0, 25)).toBe(1);
    expect(pageCount(51, 25)).toBe(3);
    expect(pageRange(0, 0, 25)).toBe("No rows");
    expect(pageRange(51, 2, 25)).toBe("51–51 of 51");
  });
});

describe("selection by key", () => {
  const rows = [[5, "a"], [7, "b"], [9, "c"]];

  it("follows the rows through a re-sort", () => {
    const selection = new Set([rowKey(rows[0], 0, 0), rowKey(rows[2], 2, 0)]);
    const resorted = sortRows(rows, [0, 1, 2], { column: 0, direction: "desc" });
    const checked = resorted.filter((p) => selection.has(rowKey(rows[p], p, 0)));
    expect(checked.map((p) => rows[p]?.[0])).toEqual([9, 5]);
    expect(selectedKeyValues(rows, selection, 0)).toEqual([5, 9]);
  });

  it("gives no values without a key column", () => {
    expect(selectedKeyValues(rows, new Set(["#0"]), -1)).toEqual([]);
  });

  it("tells a number key from the same text", () => {
    expect(rowKey([1], 0, 0)).not.toBe(rowKey(["1"], 1, 0));
  });

  // NULL matches nothing in IN (...); integers past 2^53 arrive rounded into a neighbour's value.
  it.each<[unknown, boolean]>([
    [1, true],
    [-7, true],
    [1.5, true],
    [Number.MAX_SAFE_INTEGER, true],
    [9007199254740992, false],
    [-9007199254740993, false],
    [1e300, false],
    [Number.NaN, false],
    ["a", true],
    ["", true],
    [true, true],
    [null, false],
    [undefined, false],
    [{ a: 1 }, false],
    [[1], false],
  ])("carries the key %p exactly: %s", (value, carried) => {
    expect(carriedKey(value)).toBe(carried);
  });

  it("leaves out of the values rows whose key is not carried exactly", () => {
    const risky = [[null, "a"], [null, "b"], [9007199254740992, "c"], [3, "d"]];
    const all = new Set(risky.map((row, p) => rowKey(row, p, 0)));
    expect(selectedKeyValues(risky, all, 0)).toEqual([3]);
  });
});
