import { describe, expect, it } from "vitest";
import { splitStatements, statementAtCursor, statementToRun } from "../statements";

describe("splitStatements", () => {
  it.each<[string, string, string[]]>([
    ["two statements", "SELECT 1; SELECT 2", ["SELECT 1", "SELECT 2"]],
    ["single-quoted semicolon", "SELECT 'a;b'; SELECT 2", ["SELECT 'a;b'", "SELECT 2"]],
    ["double-quoted semicolon", 'SELECT "a;b"', ['SELECT "a;b"']],
    ["other quote inside a string", `SELECT 'it"s;'; SELECT 3`, [`SELECT 'it"s;'`, "SELECT 3"]],
    ["escaped quote does not close", "SELECT 'a\\';b'; SELECT 4", ["SELECT 'a\\';b'", "SELECT 4"]],
    ["empty pieces dropped", " ; ;SELECT 1;; ", ["SELECT 1"]],
    ["blank", "   ", []],
  ])("%s", (_, text, expected) => {
    expect(splitStatements(text)).toEqual(expected);
  });
});

describe("statement to run", () => {
  const text = "SELECT 1; SELECT 2";
  it.each<[string, string, number, string]>([
    ["cursor in the second", text, text.length - 1, "SELECT 2"],
    ["cursor in the first", text, 3, "SELECT 1"],
    ["one statement keeps its semicolon", "SELECT 1;", 0, "SELECT 1;"],
    ["cursor past the end picks the last", "SELECT 1; SELECT 2;   ", 22, "SELECT 2"],
  ])("%s", (_, t, cursor, expected) => {
    expect(statementToRun(t, cursor)).toBe(expected);
  });
  it("gives the whole text trimmed when nothing splits", () => {
    expect(statementAtCursor("  ", 0)).toBe("");
  });
});
