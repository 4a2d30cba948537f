import { describe, expect, it } from "vitest";
import { bulkDeleteDescription, EDIT_LIMIT, editable, readValue, valueLabel } from "../kv";

describe("KV values", () => {
  it.each<[string, unknown, string, boolean]>([
    ["text", "hello", "hello", true],
    ["JSON text stays text", '{"a":1}', '{"a":1}', true],
    ["missing reads as null", null, "null", true],
    ["lossy bytes are binary", "ab\uFFFDcd", "(binary value)", false],
    ["control bytes are binary", "\u0001\u0002", "(binary value)", false],
    ["tabs and newlines are text", "a\tb\nc", "a\tb\nc", true],
    ["long text is cut", "x".repeat(150), `${"x".repeat(100)}...`, true],
    ["too large for a text box", "y".repeat(EDIT_LIMIT + 1), `(large value, ${(EDIT_LIMIT + 1).toLocaleString()} characters)`, false],
  ])("%s", (_, raw, label, canEdit) => {
    const value = readValue(raw);
    expect(valueLabel(value)).toBe(label);
    expect(editable(value)).toBe(canEdit);
  });

  it("shows a failed read as <error> and never as editable text", () => {
    expect(valueLabel({ kind: "error" })).toBe("<error>");
    expect(editable({ kind: "error" })).toBe(false);
  });

  it("names the count in the bulk confirmation", () => {
    expect(bulkDeleteDescription(1)).toContain("1 selected key from");
    expect(bulkDeleteDescription(3)).toContain("3 selected keys from");
  });
});
