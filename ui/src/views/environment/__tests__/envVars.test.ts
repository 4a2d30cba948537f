import { describe, expect, it } from "vitest";
import { MASK, definedLine, isMasked, looksSecret, repeatedLine, sourcesOf, varCount } from "../envVars";

describe("sources", () => {
  it("labels the configuration by its file, wrangler.toml when none was read", () => {
    expect(sourcesOf({ variables: [], config_file: "wrangler.json" }, undefined)[0].label).toBe("wrangler.json");
    expect(sourcesOf({ variables: [], config_file: null }, undefined)[0].label).toBe("wrangler.toml");
    expect(sourcesOf(undefined, undefined).map((s) => [s.label, s.subtitle, s.rows.length])).toEqual([
      ["wrangler.toml", "Production & Local", 0],
      [".dev.vars", "Local Secrets", 0],
    ]);
  });

  it("sorts by key, keeps duplicates in file order, and never marks configuration variables secret", () => {
    const [toml, devvars] = sourcesOf(
      { variables: [{ key: "MY_SECRET", value: "plain" }, { key: "A", value: "1" }], config_file: "wrangler.toml" },
      {
        file_exists: true,
        variables: [
          { key: "b_KEY", value: "first", is_secret: true },
          { key: "a", value: "x", is_secret: false },
          { key: "b_KEY", value: "second", is_secret: true },
        ],
      },
    );
    expect(toml.rows).toEqual([
      { key: "A", value: "1", secret: false },
      { key: "MY_SECRET", value: "plain", secret: false },
    ]);
    expect(devvars.rows.map((r) => r.value)).toEqual(["x", "first", "second"]);
  });

  it("marks a key written on several lines with their number, and says why it cannot be edited", () => {
    const [, devvars] = sourcesOf(undefined, {
      file_exists: true,
      variables: [
        { key: "DUP", value: "first", is_secret: false },
        { key: "ONE", value: "1", is_secret: false },
        { key: "DUP", value: "second", is_secret: false },
      ],
    });
    expect(devvars.rows).toEqual([
      { key: "DUP", value: "first", secret: false, repeated: 2 },
      { key: "DUP", value: "second", secret: false, repeated: 2 },
      { key: "ONE", value: "1", secret: false },
    ]);
    expect(repeatedLine(devvars.rows[0]!)).toBe("DUP is written 2 times in .dev.vars; keep one of its lines to edit it here");
  });
});

describe("masking", () => {
  const secret = { key: "API_KEY", value: "v", secret: true };
  it("masks a secret until its key is revealed, and every row of that key with it", () => {
    expect(isMasked(secret, new Set())).toBe(true);
    expect(isMasked(secret, new Set(["API_KEY"]))).toBe(false);
    expect(isMasked({ ...secret, secret: false }, new Set())).toBe(false);
    expect(MASK).toBe("••••••••••••");
  });

  it.each([
    ["api_key", true],
    ["GithubToken", true],
    ["MONKEY", true],
    ["Private_Url", true],
    ["PORT", false],
    ["DB_PASS", false],
  ])("counts %s as secret: %s", (key, expected) => expect(looksSecret(key)).toBe(expected));
});

it("counts in words", () => {
  expect([varCount(0), varCount(1), varCount(2)]).toEqual(["0 vars", "1 var", "2 vars"]);
  expect([definedLine(1), definedLine(3)]).toEqual(["1 variable defined", "3 variables defined"]);
});
