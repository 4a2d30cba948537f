import { describe, expect, it } from "vitest";
import { addToHistory, historyQueryLabel, loadHistory, runTimeLabel, saveHistory, searchHistory } from "../history";
import type { SqlHistoryEntry } from "../history";

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(initial));
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (k) => map.get(k) ?? null,
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (k) => void map.delete(k),
    setItem: (k, v) => void map.set(k, v),
  };
}

describe("history", () => {
  it("moves a repeated query to the top and keeps one entry", () => {
    let h: SqlHistoryEntry[] = [];
    h = addToHistory(h, "SELECT 1", 1);
    h = addToHistory(h, "SELECT 2", 2);
    h = addToHistory(h, "  SELECT 1 ", 3);
    expect(h.map((e) => e.query)).toEqual(["SELECT 1", "SELECT 2"]);
    expect(h[0]?.timestamp).toBe(3);
  });

  it("keeps the newest 50", () => {
    let h: SqlHistoryEntry[] = [];
    for (let i = 0; i < 51; i += 1) h = addToHistory(h, `SELECT ${i}`, i);
    expect(h).toHaveLength(50);
    expect(h.at(-1)?.query).toBe("SELECT 1");
  });

  it("ignores a blank query", () => {
    expect(addToHistory([], "  ")).toEqual([]);
  });

  it.each<[string, string | null, number]>([
    ["not JSON", "{nope", 0],
    ["not a list", '{"a":1}', 0],
    ["entries without id get one", '[{"query":"q","timestamp":1}]', 1],
    ["bad entries dropped", '[{"query":1},{"query":"q","timestamp":1,"rowCount":3}]', 1],
  ])("reads %s", (_, stored, count) => {
    const storage = memoryStorage(stored === null ? {} : { tollbrook_sql_history_d1_DB: stored });
    const h = loadHistory("d1_DB", storage);
    expect(h).toHaveLength(count);
    h.forEach((e) => expect(e.id).toMatch(/^\d+-[a-z0-9]{0,7}$/));
  });

  it("scopes by storage key and survives a failing store", () => {
    const storage = memoryStorage();
    saveHistory("d1_A", addToHistory([], "SELECT a", 1), storage);
    expect(loadHistory("d1_A", storage)).toHaveLength(1);
    expect(loadHistory("d1_B", storage)).toHaveLength(0);
    const broken = { ...storage, setItem: () => { throw new Error("full"); } } as Storage;
    expect(() => saveHistory("d1_A", [], broken)).not.toThrow();
  });

  it("searches ignoring case, or shows the newest 20", () => {
    let h: SqlHistoryEntry[] = [];
    for (let i = 0; i < 30; i += 1) h = addToHistory(h, `select ${i}`, i);
    expect(searchHistory(h, "")).toHaveLength(20);
    expect(searchHistory(h, "SELECT 2").map((e) => e.query)).toContain("select 29");
  });

  it("labels queries and run times", () => {
    expect(historyQueryLabel("a\n   b")).toBe("a b");
    expect(historyQueryLabel("x".repeat(101))).toBe(`${"x".repeat(97)}...`);
    const now = new Date(2026, 5, 10, 12, 0);
    expect(runTimeLabel(new Date(2026, 5, 10, 9, 5).getTime(), now)).toBe("Today 09:05");
    expect(runTimeLabel(new Date(2026, 5, 9, 23, 59).getTime(), now)).toBe("Yesterday 23:59");
    expect(runTimeLabel(new Date(2026, 4, 1, 7, 0).getTime(), now)).toMatch(/07:00$/);
  });
});
