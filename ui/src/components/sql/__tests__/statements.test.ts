import { describe, expect, it } from "vitest";
import { onlyComments, splitStatements, statementAtCursor, statementToRun } from "../statements";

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

describe("a comment after a statement", () => {
  const update = "UPDATE users SET name = 'a' WHERE id = 4";
  it.each<[string, string, number, string]>([
    ["cursor after a line comment runs the statement it follows", `${update}; -- X`, `${update}; -- X`.length, update],
    ["cursor inside the comment", `${update}; -- X`, `${update}; -`.length, update],
    ["block comment", `SELECT 1; SELECT 2; /* done */`, 30, "SELECT 2"],
    ["several comment pieces fall back to the last statement", "SELECT 1; -- a; -- b", 20, "SELECT 1"],
    ["a leading comment-only piece gives the statement after it", "-- first; SELECT 3", 5, "SELECT 3"],
    ["a comment before a statement stays with it", "SELECT 1; -- next\nSELECT 2", 26, "-- next\nSELECT 2"],
    ["the cursor in the first statement still runs it", `${update}; -- X`, 3, update],
  ])("%s", (_, text, cursor, expected) => {
    expect(statementToRun(text, cursor)).toBe(expected);
  });

  it.each<[string, boolean]>([
    ["-- X", true],
    ["/* a */ -- b\n  ", true],
    ["/* unterminated", true],
    ["-- note\nSELECT 1", false],
    ["'-- not a comment'", false],
    ["SELECT 1 -- trailing", false],
  ])("%j is only comments: %s", (text, expected) => {
    expect(onlyComments(text)).toBe(expected);
  });

  it("keeps a text of comments alone as it is", () => {
    expect(statementAtCursor("-- a; -- b", 9)).toBe("-- b");
  });
});
