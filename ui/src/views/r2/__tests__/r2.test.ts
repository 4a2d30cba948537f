import { describe, expect, it } from "vitest";
import {
  deleteDescription, deleteFolder, displayName, fileKind, listingArgs, localName, pageItems, previewable, prettyText, skippedNote, svgDataUrl,
  walkFolder,
} from "../r2";
import type { LocalEntry, R2ListResult } from "../r2";

describe("listing", () => {
  it.each<[string[], string, boolean, { prefix?: string; delimiter?: string }]>([
    [[], "", false, { prefix: undefined, delimiter: "/" }],
    [["photos", "2024"], "", true, { prefix: "photos/2024/", delimiter: "/" }],
    [["photos"], "x", false, { prefix: "photos/x", delimiter: "/" }],
    [["photos"], "x", true, { prefix: "photos/x", delimiter: undefined }],
  ])("%j filter %j subfolders %s", (path, filter, sub, expected) => {
    expect(listingArgs(path, filter, sub)).toEqual(expected);
  });

  it("shows folders first and hides folder markers", () => {
    const items = pageItems({
      objects: [{ key: "a.txt", size: 3 }, { key: "photos/", size: 0 }],
      delimitedPrefixes: ["photos/"],
      truncated: false,
    });
    expect(items.map((i) => [i.key, i.folder])).toEqual([["photos/", true], ["a.txt", false]]);
  });

  it.each<[string, boolean, string, boolean, string]>([
    ["photos/2024/", true, "photos/", false, "2024"],
    ["photos/2024/x.png", false, "photos/", true, "2024/x.png"],
    ["photos/2024/x.png", false, "photos/", false, "x.png"],
  ])("display name of %s", (key, folder, prefix, below, expected) => {
    expect(displayName({ key, folder, size: 0, lastModified: "" }, prefix, below)).toBe(expected);
  });

  it.each([["a.png", "image", true], ["notes.md", "text", true], ["data.bin", "file", false], ["x.svg", "image", true], ["app.ts", "file", true]])(
    "%s is %s, previewable %s",
    (key, kind, canPreview) => {
      expect(fileKind({ key, folder: false, size: 1, lastModified: "" })).toBe(kind);
      expect(previewable(key)).toBe(canPreview);
    },
  );

  it("names local files and renders previews", () => {
    expect(localName("/tmp/a/b.txt", "file")).toBe("b.txt");
    expect(localName("C:\\x\\y.png", "file")).toBe("y.png");
    expect(prettyText("a.json", '{"a":1}')).toBe('{\n  "a": 1\n}');
    expect(prettyText("a.json", "{oops")).toBe("{oops");
    expect(atob(svgDataUrl("<svg>é</svg>").split(",")[1] ?? "")).toBe("<svg>\u00c3\u00a9</svg>");
  });
});

describe("delete confirmation", () => {
  it.each([
    ["photos/", "photos/"],
    ["photos/2024/", "photos/2024/"],
    ["photos/2024/x.png", "x.png"],
  ])("names %s as %s", (key, name) => {
    expect(deleteDescription(key)).toBe(`This will permanently delete "${name}". This action cannot be undone.`);
  });
});

describe("walkFolder", () => {
  const entry = (name: string, kind: "dir" | "file" | "link" | "fifo"): LocalEntry => ({
    name, isDirectory: kind === "dir", isFile: kind === "file", isSymlink: kind === "link",
  });
  const tree: Record<string, LocalEntry[]> = {
    "/up": [entry("a.txt", "file"), entry("link", "link"), entry("pipe", "fifo"), entry("sub", "dir")],
    "/up/sub": [entry("b.txt", "file"), entry("deeper", "dir")],
    "/up/sub/deeper": [entry("c.txt", "file")],
  };
  const read = async (path: string) => tree[path] ?? [];

  it("skips links and special files and reports them", async () => {
    const result = await walkFolder("/up", read);
    expect(result.files.map((f) => f.relative)).toEqual(["a.txt", "sub/b.txt", "sub/deeper/c.txt"]);
    expect(result.files[1]?.local).toBe("/up/sub/b.txt");
    expect(result.skipped).toEqual(["link", "pipe"]);
  });

  it("stops at the depth limit", async () => {
    const result = await walkFolder("/up", read, 2);
    expect(result.files.map((f) => f.relative)).toEqual(["a.txt", "sub/b.txt"]);
    expect(result.skipped).toContain("sub/deeper/");
  });
});

describe("deleteFolder", () => {
  function bucket(keys: string[], stuck: string[] = []) {
    const store = new Set(keys);
    const removed: string[] = [];
    let lists = 0;
    return {
      store,
      removed,
      lists: () => lists,
      ops: {
        list: async (prefix: string): Promise<R2ListResult> => {
          lists += 1;
          const under = [...store].filter((k) => k.startsWith(prefix) && k !== prefix).sort();
          const page = under.slice(0, 2);
          return { objects: page.map((key) => ({ key, size: 0 })), delimitedPrefixes: [], truncated: under.length > 2, cursor: under.length > 2 ? "c" : undefined };
        },
        remove: async (key: string) => {
          removed.push(key);
          if (!stuck.includes(key)) store.delete(key);
        },
      },
    };
  }

  it("removes everything below at any depth, then the marker", async () => {
    const b = bucket(["photos/", "photos/a", "photos/x/b", "photos/x/y/c", "other"]);
    await deleteFolder("photos/", b.ops);
    expect([...b.store]).toEqual(["other"]);
    expect(b.removed.at(-1)).toBe("photos/");
  });

  it("ends when a round cannot shrink the listing", async () => {
    const b = bucket(["p/a", "p/b", "p/c"], ["p/a", "p/b"]);
    await deleteFolder("p/", b.ops);
    expect(b.lists()).toBeLessThan(5);
  });
});

describe("skippedNote", () => {
  it.each<[string[], string]>([
    [[], ""],
    [["link"], " (1 entry skipped: link)"],
    [["a", "b", "c", "d", "e", "f"], " (6 entries skipped: a, b, c, d, e, ...)"],
  ])("%j", (skipped, expected) => {
    expect(skippedNote(skipped)).toBe(expected);
  });
});
