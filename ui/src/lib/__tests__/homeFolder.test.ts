import { describe, expect, it } from "vitest";
import { tildePath } from "../homeFolder";

describe("tildePath", () => {
  it.each<[string, string | null, string]>([
    ["/home/ann/work/app", "/home/ann", "~/work/app"],
    ["/home/ann", "/home/ann", "~"],
    ["/home/anna/app", "/home/ann", "/home/anna/app"],
    ["/srv/app", "/home/ann", "/srv/app"],
    ["/home/bob/app", null, "~/app"],
    ["/root/app", null, "~/app"],
    ["/opt/app", "/", "/opt/app"],
  ])("%s with home %s", (path, home, expected) => {
    expect(tildePath(path, home)).toBe(expected);
  });
});
