import { describe, expect, it } from "vitest";
import {
  alarmCountdown,
  entryCountLabel,
  exportFileName,
  exportedText,
  fetchFailureText,
  filterInstances,
  mergeRefreshed,
  prettyBody,
  replySize,
  rowCountLabel,
  sendsBody,
  sizeInKb,
  statusText,
} from "../inspector";
import type { DOInstance } from "../records";

const instance = (id: string, key_count = 1): DOInstance => ({
  id,
  class_name: "Counter",
  file_path: `/s/${id}.sqlite`,
  size_bytes: 4096,
  key_count,
});

describe("instance list", () => {
  it("filters by id in lower case and keeps the order", () => {
    const all = [instance("ABC1"), instance("def2"), instance("abc3")];
    expect(filterInstances(all, "aBc").map((i) => i.id)).toEqual(["ABC1", "abc3"]);
    expect(filterInstances(all, "zzz")).toEqual([]);
    expect(filterInstances(all, "")).toBe(all);
  });

  it("puts new instances first and keeps listed ones as first seen", () => {
    const existing = [instance("a", 1), instance("gone", 1)];
    const merged = mergeRefreshed(existing, [instance("n1"), instance("a", 9), instance("n2")]);
    expect(merged.map((i) => [i.id, i.key_count])).toEqual([
      ["n1", 1],
      ["n2", 1],
      ["a", 1],
      ["gone", 1],
    ]);
    expect(mergeRefreshed(existing, [instance("a", 5)])).toBe(existing);
  });

  it.each([
    [0, "0.0KB"],
    [1536, "1.5KB"],
    [20480, "20.0KB"],
  ])("size %d shows %s", (bytes, text) => expect(sizeInKb(bytes)).toBe(text));

  it("names the export file and counts entries", () => {
    expect(exportFileName("Counter", "0123456789abcdef")).toBe("Counter-01234567.json");
    expect([0, 1, 2].map(entryCountLabel)).toEqual(["0 entries", "1 entry", "2 entries"]);
    expect([0, 1, 2, null].map(rowCountLabel)).toEqual(["0 rows", "1 row", "2 rows", "rows not counted"]);
  });

  it("says an export holds the key-value entries only when the object keeps SQL tables", () => {
    expect(exportedText(0)).toBe("State exported");
    expect(exportedText(1)).toMatch(/^State exported: key-value entries only/);
  });
});

describe("alarm countdown", () => {
  it.each([
    [-5, "Expired (waiting to fire)"],
    [0, "Expired (waiting to fire)"],
    [59_999, "59s remaining"],
    [90_000, "1m 30s remaining"],
    [(2 * 60 + 5) * 60_000, "2h 5m remaining"],
  ])("%d ms away: %s", (ms, text) => expect(alarmCountdown(1_000_000 + ms, 1_000_000)).toBe(text));
});

describe("fetch tab", () => {
  it("sends a body only with methods that carry one and only when not blank", () => {
    expect(sendsBody("GET", "{}")).toBe(false);
    expect(sendsBody("DELETE", "{}")).toBe(false);
    expect(sendsBody("POST", "  ")).toBe(false);
    expect(sendsBody("PATCH", "{}")).toBe(true);
  });

  it("shows replies", () => {
    expect(statusText(404, "nope")).toBe("Not Found");
    expect(statusText(418, "I'm a teapot")).toBe("I'm a teapot");
    expect(prettyBody('{"a":1}')).toBe('{\n  "a": 1\n}');
    expect(prettyBody("plain")).toBe("plain");
    expect(replySize(1023)).toBe("1023B");
    expect(replySize(2048)).toBe("2.0KB");
  });

  it.each([
    ["Failed to fetch", "Connection failed. Is the worker running?"],
    ["NetworkError when attempting", "Connection failed. Is the worker running?"],
    ["blocked by CORS policy", "CORS error. The worker may not allow cross-origin requests."],
    ["other", "other"],
  ])("failure %s", (message, text) => expect(fetchFailureText(message)).toBe(text));
});
