import { describe, expect, it } from "vitest";
import { deleteAllQuestion, deletedAllText, formatCreated, formatSnapshotSize, runRestore, toastText } from "../snapshotRules";

describe("snapshot formats", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [2048, "2 KB"],
    [1048575, "1024 KB"],
    [5 * 1024 ** 3, "5 GB"],
    [1024 ** 4, "1 TB"],
  ])("%d bytes: %s", (bytes, text) => expect(formatSnapshotSize(bytes)).toBe(text));

  it("shows creation times without year or seconds", () => {
    expect(formatCreated("")).toBe("—");
    expect(formatCreated("not a date")).toBe("—");
    expect(formatCreated("2024-03-01T14:05:09Z")).toMatch(/^Mar 1, \d{1,2}:05\s?[AP]M$/);
  });

  it("counts snapshots", () => {
    expect([0, 1, 3].map(deletedAllText)).toEqual(["Deleted 0 snapshots", "Deleted 1 snapshot", "Deleted 3 snapshots"]);
    expect(deleteAllQuestion(1)).toBe("Are you sure you want to delete all 1 snapshot? This action cannot be undone.");
  });

  it("shows an error object's message, else the fixed text", () => {
    expect(toastText(new Error("boom"), "Failed")).toBe("boom");
    expect(toastText("Invalid value for name: exists", "Failed")).toBe("Failed");
  });
});

describe("restore", () => {
  const record = (fail: Partial<Record<"stop" | "restore" | "restart" | "refresh", unknown>> = {}) => {
    const calls: string[] = [];
    const step = (name: "stop" | "restore" | "restart" | "refresh") => async () => {
      calls.push(name);
      if (fail[name] !== undefined) throw fail[name];
    };
    return { calls, steps: { stop: step("stop"), restore: step("restore"), restart: step("restart"), refresh: step("refresh") } };
  };

  it("stops, restores, restarts and refreshes in order", async () => {
    const { calls, steps } = record();
    await runRestore(steps, true);
    expect(calls).toEqual(["stop", "restore", "restart", "refresh"]);
  });

  it("leaves the server stopped after a failed restore", async () => {
    const { calls, steps } = record({ restore: "restore failed" });
    await expect(runRestore(steps, true)).rejects.toBe("restore failed");
    expect(calls).toEqual(["stop", "restore"]);
  });

  it("reports a failed restart", async () => {
    const { steps } = record({ restart: new Error("port taken") });
    await expect(runRestore(steps, true)).rejects.toThrow("port taken");
  });

  it("touches no server that was not live", async () => {
    const { calls, steps } = record();
    await runRestore(steps, false);
    expect(calls).toEqual(["restore", "refresh"]);
  });

  it("does not restore when the stop fails", async () => {
    const { calls, steps } = record({ stop: "no lock" });
    await expect(runRestore(steps, true)).rejects.toBe("no lock");
    expect(calls).toEqual(["stop"]);
  });
});
