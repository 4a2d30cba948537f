import { describe, expect, it } from "vitest";
import { customStateDirectory, findArgValue } from "../extraArgs";

describe("state directory from the saved arguments", () => {
  it.each<[string, string | null, string | null]>([
    ["", null, null],
    ["--persist-to ./data --port 8788", "./data", "/p/data"],
    ["--persist-to data", "data", "/p/data"],
    ["--persist-to /tmp/state", "/tmp/state", "/tmp/state"],
    ["--persist-to=./data", null, null],
    ["--port 8788 --persist-to", null, null],
    ["  --persist-to\t./a   --persist-to ./b", "./a", "/p/a"],
  ])("%j", (text, value, shown) => {
    expect(findArgValue(text, "--persist-to")).toBe(value);
    expect(customStateDirectory(text, "/p")).toBe(shown);
  });
});
