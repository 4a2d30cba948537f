import { beforeEach, describe, expect, it, vi } from "vitest";
import type { StartResult, WranglerStatus } from "../../../lib/types";

const commands = vi.hoisted(() => ({
  getProjectExtraArgs: vi.fn(),
  getWranglerConsoleLogs: vi.fn(),
  getWranglerStatus: vi.fn(),
  killAndStartWrangler: vi.fn(),
  startWrangler: vi.fn(),
}));
vi.mock("../../../lib/commands", () => commands);

import { failedRestartStatus, killAndStart, startDevServer, startOnAlternativePort } from "../startServer";

const status = (port: number | null): WranglerStatus => ({
  running: port !== null, port, pid: 1, ready: true, external: false,
  mode: "managed", error: null, ip: null, local_protocol: null,
});
const conflict = { port: 8787, configuredPort: 8787, pid: 99, processName: "node" };
const started = (port: number | null): StartResult => ({ status: status(port), portConflict: null });
const stillTaken: StartResult = { status: status(null), portConflict: conflict };
const noWait = vi.fn(() => Promise.resolve());

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  for (const fn of Object.values(commands)) fn.mockReset();
  noWait.mockClear();
  commands.getProjectExtraArgs.mockResolvedValue("--port 9000");
});

describe("startDevServer", () => {
  it.each<[string, "managed" | "connect", string | Error, string | undefined]>([
    ["managed passes the stored arguments", "managed", "--port 9000", "--port 9000"],
    ["managed leaves out empty arguments", "managed", "", undefined],
    ["managed treats an unreadable setting as none", "managed", new Error("db"), undefined],
    ["connect never sends arguments", "connect", "--port 9000", undefined],
  ])("%s", async (_, mode, stored, sent) => {
    if (stored instanceof Error) commands.getProjectExtraArgs.mockRejectedValue(stored);
    else commands.getProjectExtraArgs.mockResolvedValue(stored);
    commands.startWrangler.mockResolvedValue(started(8787));
    expect(await startDevServer("/p", mode)).toEqual({ kind: "started", status: status(8787) });
    expect(commands.startWrangler).toHaveBeenCalledWith({ projectPath: "/p", mode, forcePort: true, extraArgs: sent });
  });

  it("reports a conflict and a failure", async () => {
    commands.startWrangler.mockResolvedValueOnce(stillTaken).mockRejectedValueOnce("No available port found in range");
    expect(await startDevServer("/p", "managed")).toEqual({ kind: "conflict", conflict });
    expect(await startDevServer("/p", "managed")).toEqual({ kind: "failed", error: "No available port found in range" });
  });
});

describe("killAndStart", () => {
  it("acts on the shown pid in the chosen mode", async () => {
    commands.killAndStartWrangler.mockResolvedValue(started(8787));
    expect(await killAndStart("/p", conflict, "connect", noWait)).toEqual({ ok: true, port: 8787 });
    expect(commands.killAndStartWrangler).toHaveBeenCalledWith({ projectPath: "/p", pid: 99, mode: "connect" });
  });

  it("gives up after three attempts with two pauses", async () => {
    commands.killAndStartWrangler.mockResolvedValue(stillTaken);
    expect(await killAndStart("/p", conflict, "managed", noWait)).toEqual({
      ok: false,
      message: "Port still in use. Please try again or use an alternative port.",
    });
    expect(commands.killAndStartWrangler).toHaveBeenCalledTimes(3);
    expect(noWait.mock.calls).toEqual([[1500], [1500]]);
  });

  it.each<[string, unknown[], { ok: boolean; port?: number; message?: string }]>([
    ["failure then success", [new Error("busy"), started(8787)], { ok: true, port: 8787 }],
    ["three failures show the last text", ["a", "b", "Failed to kill process on port 8787: denied"],
      { ok: false, message: "Failed to kill process on port 8787: denied" }],
    ["a start without a port", [started(null)], { ok: false, message: "Failed to start wrangler" }],
  ])("%s", async (_, answers, expected) => {
    for (const answer of answers) {
      if (typeof answer === "string" || answer instanceof Error) commands.killAndStartWrangler.mockRejectedValueOnce(answer);
      else commands.killAndStartWrangler.mockResolvedValueOnce(answer);
    }
    expect(await killAndStart("/p", conflict, "managed", noWait)).toEqual(expected);
  });
});

describe("startOnAlternativePort", () => {
  it.each<[string, StartResult | string, { ok: boolean; port?: number; message?: string }]>([
    ["starts elsewhere", started(8788), { ok: true, port: 8788 }],
    ["still in conflict", stillTaken, { ok: false, message: "No available ports found" }],
    ["no port", started(null), { ok: false, message: "Failed to start wrangler" }],
    ["failure text", "Failed to start wrangler: spawn", { ok: false, message: "Failed to start wrangler: spawn" }],
  ])("%s", async (_, answer, expected) => {
    if (typeof answer === "string") commands.startWrangler.mockRejectedValue(answer);
    else commands.startWrangler.mockResolvedValue(answer);
    expect(await startOnAlternativePort("/p", "managed")).toEqual(expected);
    expect(commands.startWrangler).toHaveBeenCalledWith({ projectPath: "/p", mode: "managed", forcePort: false, extraArgs: "--port 9000" });
  });
});

describe("failedRestartStatus", () => {
  it("records the failure when the backend runs nothing", async () => {
    commands.getWranglerStatus.mockResolvedValue({ ...status(null), ready: false });
    expect(await failedRestartStatus("/p", "managed", "bad config")).toMatchObject({
      running: false,
      ready: false,
      port: null,
      error: "bad config",
    });
    expect(commands.getWranglerStatus).toHaveBeenCalledWith("/p");
  });
  it("records the failure when the backend cannot be asked", async () => {
    commands.getWranglerStatus.mockRejectedValue(new Error("gone"));
    expect(await failedRestartStatus("/p", "connect", "bad config")).toMatchObject({
      running: false,
      mode: "connect",
      error: "bad config",
    });
  });
});
