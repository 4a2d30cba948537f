import { describe, expect, it } from "vitest";
import {
  NO_ENDPOINT,
  UP_TO_DATE_MS,
  initialPanelState,
  panelReducer,
  runCheck,
  runInstall,
  runRestart,
} from "../updatePanel";
import type { DownloadEvent, FoundUpdate, PanelAction, PanelState, UpdaterPort } from "../updatePanel";

const found: FoundUpdate = { rid: 7, version: "0.5.9" };

// A port whose answers the case sets, recording what the flow asked for.
function fakePort(options: {
  check?: () => Promise<FoundUpdate | null>;
  events?: DownloadEvent[];
  install?: () => Promise<void>;
  stopAll?: () => Promise<unknown>;
  restart?: () => Promise<unknown>;
}) {
  const calls: string[] = [];
  const timers: Array<{ run: () => void; ms: number }> = [];
  const port: UpdaterPort = {
    check: () => {
      calls.push("check");
      return (options.check ?? (() => Promise.resolve(null)))();
    },
    downloadAndInstall: async (update, onEvent) => {
      calls.push(`download ${update.rid}`);
      for (const event of options.events ?? []) onEvent(event);
      await (options.install ?? (() => Promise.resolve()))();
    },
    stopAllServers: () => {
      calls.push("stop_all_wrangler");
      return (options.stopAll ?? (() => Promise.resolve(null)))();
    },
    restart: () => {
      calls.push("restart");
      return (options.restart ?? (() => Promise.resolve(null)))();
    },
    reload: () => calls.push("reload"),
    later: (run, ms) => timers.push({ run, ms }),
  };
  return { port, calls, timers };
}

// Runs a flow against the reducer, keeping every state it passed through.
function recorder(start: PanelState = initialPanelState) {
  const states: PanelState[] = [start];
  const dispatch = (action: PanelAction) => states.push(panelReducer(states[states.length - 1]!, action));
  return { states, dispatch, last: () => states[states.length - 1]! };
}

describe("update check", () => {
  it("shows an update it finds and keeps it for the install", async () => {
    const { port } = fakePort({ check: () => Promise.resolve(found) });
    const run = recorder();
    await runCheck(port, run.dispatch);
    expect(run.states.map((s) => s.updateStatus)).toEqual(["idle", "checking", "available"]);
    expect(run.last()).toMatchObject({ newVersion: "0.5.9", pendingUpdate: found });
  });

  it.each([
    ["no newer version", () => Promise.resolve(null)],
    ["a failed request raised in the page", () => Promise.reject(new TypeError("Failed to fetch"))],
    ["an error naming a 404", () => Promise.reject(new Error("status 404 Not Found"))],
  ])("%s shows up to date, then idle after 3 s", async (_, check) => {
    const { port, timers } = fakePort({ check });
    const run = recorder();
    await runCheck(port, run.dispatch);
    expect(run.last().updateStatus).toBe("up-to-date");
    expect(timers.map((t) => t.ms)).toEqual([UP_TO_DATE_MS]);
    timers[0]!.run();
    expect(run.last().updateStatus).toBe("idle");
  });

  it.each([
    ["a plain text from the updater", "status 500 from https://updates.example", "Failed to check for updates"],
    ["an error raised in the page", new Error("bad manifest"), "bad manifest"],
    ["a build without an endpoint", NO_ENDPOINT, NO_ENDPOINT],
  ])("%s is an error with Retry", async (_, failure, message) => {
    const { port, timers } = fakePort({ check: () => Promise.reject(failure) });
    const run = recorder();
    await runCheck(port, run.dispatch);
    expect(run.last()).toMatchObject({ updateStatus: "error", errorMessage: message });
    expect(timers).toEqual([]);
  });

  it("clears an earlier error when it starts", async () => {
    const { port } = fakePort({ check: () => new Promise(() => {}) });
    const run = recorder({ ...initialPanelState, updateStatus: "error", errorMessage: "old" });
    void runCheck(port, run.dispatch);
    expect(run.last()).toMatchObject({ updateStatus: "checking", errorMessage: "" });
  });
});

describe("update install", () => {
  const chunks = (n: number, size: number): DownloadEvent[] =>
    Array.from({ length: n }, () => ({ event: "Progress", data: { chunkLength: size } }));

  it("counts progress, stops the dev servers, then restarts", async () => {
    const events: DownloadEvent[] = [
      { event: "Started", data: { contentLength: 1000 } },
      ...chunks(4, 250),
      { event: "Finished" },
    ];
    const { port, calls } = fakePort({ events });
    const run = recorder();
    await runInstall(port, found, run.dispatch);
    expect(run.states.filter((s) => s.updateStatus === "downloading").map((s) => s.downloadProgress)).toEqual([
      0, 25, 50, 75, 100,
    ]);
    expect(run.last().updateStatus).toBe("ready");
    expect(calls).toEqual(["download 7", "stop_all_wrangler", "restart"]);
  });

  it("stays at 0% without a content length until ready", async () => {
    const events: DownloadEvent[] = [{ event: "Started", data: {} }, ...chunks(3, 100), { event: "Finished" }];
    const { port } = fakePort({ events });
    const run = recorder();
    await runInstall(port, found, run.dispatch);
    expect(new Set(run.states.slice(1, -1).map((s) => s.downloadProgress))).toEqual(new Set([0]));
    expect(run.last().updateStatus).toBe("ready");
  });

  it("checks again when nothing is pending, and says when there is nothing", async () => {
    const { port, calls } = fakePort({ check: () => Promise.resolve(null) });
    const run = recorder();
    await runInstall(port, null, run.dispatch);
    expect(run.last()).toMatchObject({ updateStatus: "error", errorMessage: "No update available" });
    expect(calls).toEqual(["check"]);
  });

  it.each([
    ["a refused signature keeps the updater's reason", { install: () => Promise.reject("the update signature does not match the package") }, "the update signature does not match the package"],
    ["a failing stop of the dev servers", { stopAll: () => Promise.reject(new Error("stop failed")) }, "stop failed"],
    ["a failed restart without a reason", { restart: () => Promise.reject(undefined) }, "Failed to download update"],
  ])("%s is an error", async (_, options, message) => {
    const { port, calls } = fakePort({ events: [{ event: "Finished" }], ...options });
    const run = recorder();
    await runInstall(port, found, run.dispatch);
    expect(run.last()).toMatchObject({ updateStatus: "error", errorMessage: message });
    if ("install" in options) expect(calls).not.toContain("restart");
  });
});

describe("app restart", () => {
  it("stops the dev servers before restarting", async () => {
    const { port, calls } = fakePort({});
    await runRestart(port);
    expect(calls).toEqual(["stop_all_wrangler", "restart"]);
  });

  it("reloads the page when the servers cannot be stopped", async () => {
    const { port, calls } = fakePort({ stopAll: () => Promise.reject("no") });
    await runRestart(port);
    expect(calls).toEqual(["stop_all_wrangler", "reload"]);
  });
});
