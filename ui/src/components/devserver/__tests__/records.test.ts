import { describe, expect, it } from "vitest";
import type { WranglerStatus } from "../../../lib/types";
import { acceptConfigEvent } from "../configEvents";
import { ownerText } from "../PortConflictDialog";
import { afterFailedRestart, keepStartError, startFailedRecord, statusLabel } from "../records";

const status = (over: Partial<WranglerStatus>): WranglerStatus => ({
  running: false, port: null, pid: null, ready: false, external: false,
  mode: "managed", error: null, ip: null, local_protocol: null, ...over,
});

describe("statusLabel", () => {
  it.each<[string, WranglerStatus | undefined, boolean, string]>([
    ["nothing known", undefined, false, "Stopped"],
    ["config missing wins", status({ running: true, ready: true }), true, "Config Missing"],
    ["error even while running", status({ running: true, ready: true, error: "boom" }), false, "Error"],
    ["managed ready", status({ running: true, ready: true }), false, "Running"],
    ["connect ready", status({ running: true, ready: true, mode: "connect" }), false, "Connected"],
    ["starting", status({ running: true }), false, "Starting"],
    ["stopped", status({}), false, "Stopped"],
  ])("%s", (_, s, configMissing, expected) => {
    expect(statusLabel(s, configMissing)).toBe(expected);
  });
});

describe("keepStartError", () => {
  const failed = startFailedRecord("managed", "could not read wrangler.toml");
  it.each<[string, WranglerStatus | undefined, WranglerStatus, WranglerStatus]>([
    ["a failed start outlives a plain not-running answer", failed, status({}), failed],
    ["a newer error replaces it", failed, status({ error: "Wrangler stopped unexpectedly" }), status({ error: "Wrangler stopped unexpectedly" })],
    ["a running server replaces it", failed, status({ running: true, ready: true }), status({ running: true, ready: true })],
    ["nothing known before", undefined, status({}), status({})],
    ["no error before", status({}), status({}), status({})],
  ])("%s", (_, previous, next, expected) => {
    expect(keepStartError(previous, next)).toEqual(expected);
  });
});

describe("afterFailedRestart", () => {
  it("records the failure when nothing runs, in the mode the server ran in", () => {
    expect(afterFailedRestart(status({}), "connect", "boom")).toEqual(status({ mode: "connect", error: "boom" }));
  });
  it("records a server the backend still runs", () => {
    const running = status({ running: true, ready: true, port: 8787, pid: 7 });
    expect(afterFailedRestart(running, "managed", "boom")).toEqual(running);
  });
});

describe("ownerText", () => {
  it.each([
    [{ processName: "node", pid: 42 }, "Process node (PID: 42) is using this port."],
    [{ processName: "node", pid: null }, "Process node is using this port."],
    [{ processName: null, pid: 42 }, "Process with PID 42 is using this port."],
    [{ processName: null, pid: null }, "Another process is using this port."],
  ])("%j", (owner, expected) => {
    expect(ownerText({ port: 8787, configuredPort: 8787, ...owner })).toBe(expected);
  });
});

describe("acceptConfigEvent", () => {
  const payload = { projectPath: "/a/app", configFile: "/a/app/wrangler.toml", timestamp: 0 };
  it.each<[string, string | null, number | null, number, boolean]>([
    ["no active project", null, null, 5000, false],
    ["another project", "/a/app2", null, 5000, false],
    ["first event", "/a/app", null, 5000, true],
    ["900 ms after the last", "/a/app", 5000, 5900, false],
    ["1,100 ms after the last", "/a/app", 5000, 6100, true],
  ])("%s", (_, active, last, now, expected) => {
    expect(acceptConfigEvent(payload, active, last, now)).toBe(expected);
  });
  it("does not take a path prefix for the project", () => {
    expect(acceptConfigEvent({ ...payload, projectPath: "/a/app2" }, "/a/app", null, 0)).toBe(false);
  });
});
