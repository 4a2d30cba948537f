import { describe, expect, it } from "vitest";
import { closeTabIn, nextTabId, prevTabId, renameTabs } from "../tabs";

describe("closeTabIn", () => {
  it.each<[string, string[], string | null, string, string[], string | null]>([
    ["active middle → right neighbour", ["a", "b", "c"], "b", "b", ["a", "c"], "c"],
    ["active rightmost → new rightmost", ["a", "b", "c"], "c", "c", ["a", "b"], "b"],
    ["inactive → active unchanged", ["a", "b", "c"], "a", "c", ["a", "b"], "a"],
    ["last tab → none", ["a"], "a", "a", [], null],
    ["unknown id → nothing", ["a"], "a", "z", ["a"], "a"],
  ])("%s", (_, openTabs, active, id, tabs, expected) => {
    expect(closeTabIn({ openTabs, activeProjectId: active }, id)).toEqual({
      openTabs: tabs,
      activeProjectId: expected,
    });
  });
});

describe("next and previous tab", () => {
  it.each<[string[], string | null, string | null, string | null]>([
    [[], null, null, null],
    [["a"], "a", "a", "a"],
    [["a", "b", "c"], "a", "b", "c"],
    [["a", "b", "c"], "c", "a", "b"],
    [["a", "b", "c"], null, "a", "c"],
  ])("%j active %s", (openTabs, active, next, prev) => {
    expect(nextTabId({ openTabs, activeProjectId: active })).toBe(next);
    expect(prevTabId({ openTabs, activeProjectId: active })).toBe(prev);
  });
});

describe("renameTabs", () => {
  it("renames in place and folds duplicates", () => {
    const state = { openTabs: ["old", "x", "new"], activeProjectId: "old" };
    expect(renameTabs(state, new Map([["old", "new"]]))).toEqual({
      openTabs: ["new", "x"],
      activeProjectId: "new",
    });
  });
});
