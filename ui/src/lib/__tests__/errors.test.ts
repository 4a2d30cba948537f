import { describe, expect, it } from "vitest";
import { getErrorMessage } from "../errors";

describe("getErrorMessage", () => {
  it.each<[string, unknown, string]>([
    ["null", null, "An unknown error occurred"],
    ["undefined", undefined, "An unknown error occurred"],
    ["a number", 42, "An unknown error occurred"],
    ["an object without texts", { code: 3 }, "An unknown error occurred"],
    ["plain backend text", "Path does not exist: /x", "Path does not exist: /x"],
    ["error object", new Error("boom"), "boom"],
    ["object message", { message: "from message" }, "from message"],
    ["numeric message falls to error", { message: 5, error: "UNIQUE constraint failed" },
      "Cannot complete: a unique constraint was violated"],
    ["unique with name", "UNIQUE constraint failed: users.email",
      "Cannot complete: users.email must be unique"],
    ["unique alone", "UNIQUE constraint failed", "Cannot complete: a unique constraint was violated"],
    ["not null with name", "D1_ERROR: NOT NULL constraint failed: posts.title: SQLITE_CONSTRAINT",
      "Cannot complete: posts.title is required"],
    ["not null alone", "NOT NULL constraint failed", "Cannot complete: a required field is missing"],
    ["foreign key wins over D1", "D1_ERROR: FOREIGN KEY constraint failed: SQLITE_CONSTRAINT",
      "Cannot complete: a foreign key constraint was violated"],
    ["D1 error stripped", "D1_ERROR: no such table: t: SQLITE_ERROR", "no such table: t"],
    ["D1 error on a later line", "Query failed\nError: D1_ERROR: near \"x\": syntax error: SQLITE_ERROR",
      "Query failed\nnear \"x\": syntax error"],
    ["network before refused", "fetch failed: connection refused",
      "Network error: please check your connection"],
    ["refused", "connect ECONNREFUSED 127.0.0.1:8787", "Could not connect to the service"],
    ["timeout", "operation ETIMEDOUT", "The request timed out. Please try again."],
    ["browser fetch failure", new TypeError("Failed to fetch"), "Network error: please check your connection"],
  ])("%s", (_, failure, expected) => {
    expect(getErrorMessage(failure)).toBe(expected);
  });
});
