import { describe, expect, it } from "vitest";
import { isEntryActive } from "../navigation";
import { shortcutFor } from "../shortcuts";

const key = (over: Partial<{ key: string; code: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }>) => ({
  key: "", code: "", ctrlKey: true, metaKey: false, shiftKey: false, ...over,
});

describe("shortcutFor", () => {
  it.each([
    [key({ key: "o" }), "openPicker"],
    [key({ key: "t" }), "newTab"],
    [key({ key: "w" }), "closeTab"],
    [key({ key: "}", code: "BracketRight", shiftKey: true }), "nextTab"],
    [key({ key: "{", code: "BracketLeft", shiftKey: true }), "prevTab"],
    [key({ key: "ü", code: "BracketLeft", shiftKey: true }), "prevTab"],
    [key({ key: "o", ctrlKey: false }), null],
    [key({ key: "o", ctrlKey: false, metaKey: true }), null],
    [key({ key: "O", shiftKey: true, code: "KeyO" }), null],
    [key({ key: "]", code: "BracketRight" }), null],
  ])("%j", (event, expected) => {
    expect(shortcutFor(event)).toBe(expected);
  });
});

describe("isEntryActive", () => {
  it.each([
    ["/", "/", true],
    ["/", "/d1", false],
    ["/d1", "/d1", true],
    ["/d1", "/d1/table", true],
    ["/kv", "/d1", false],
  ])("%s at %s", (entry, current, expected) => {
    expect(isEntryActive(entry, current)).toBe(expected);
  });
});
