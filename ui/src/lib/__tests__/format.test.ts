import { describe, expect, it } from "vitest";
import { formatBytes, formatDate } from "../format";

describe("formatBytes", () => {
  it.each<[number, number | undefined, string]>([
    [0, undefined, "0 Bytes"],
    [1000, undefined, "1000 Bytes"],
    [1024, undefined, "1 KB"],
    [1536, undefined, "1.5 KB"],
    [1048576, undefined, "1 MB"],
    [1234567, 1, "1.2 MB"],
    [1234567, -3, "1 MB"],
    [5 * 1024 ** 4, undefined, "5 TB"],
    [3 * 1024 ** 5, undefined, "3072 TB"],
    [0.5, undefined, "0.5 Bytes"],
  ])("%d with %s decimals", (bytes, decimals, expected) => {
    expect(formatBytes(bytes, decimals)).toBe(expected);
  });
});

describe("formatDate", () => {
  it("writes US English with short month and two-digit time", () => {
    const local = new Date(2025, 0, 5, 15, 4);
    expect(formatDate(local)).toBe("Jan 5, 2025, 03:04 PM");
    expect(formatDate(local.toISOString())).toBe("Jan 5, 2025, 03:04 PM");
  });
});
