import { describe, expect, it } from "vitest";
import { firstLoadError } from "../LoadFailure";

describe("firstLoadError", () => {
  const failure = new Error("Wrangler not running");
  it.each<[string, { data: unknown; error: unknown }, unknown]>([
    ["a first load that failed", { data: undefined, error: failure }, failure],
    ["a refresh that failed after a load", { data: [], error: failure }, null],
    ["a loaded empty list", { data: [], error: null }, null],
    ["nothing loaded yet", { data: undefined, error: null }, null],
  ])("%s", (_, query, expected) => {
    expect(firstLoadError(query)).toBe(expected);
  });
});
