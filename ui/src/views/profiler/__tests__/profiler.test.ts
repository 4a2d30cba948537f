import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BindingTrace } from "../../../lib/observabilityTypes";

const commands = vi.hoisted(() => ({
  getProfilingStatus: vi.fn(),
  enableProfiling: vi.fn(),
  disableProfiling: vi.fn(),
  getLogs: vi.fn(),
  getTraceStats: vi.fn(),
  getTraces: vi.fn(),
  clearTraces: vi.fn(),
  clearLogs: vi.fn(),
}));
vi.mock("../../../lib/commands", () => commands);

import { renderView, settle, waitForText } from "../../__tests__/viewHarness";
import { barPlace, detailFields, formatSize, kvHitRate, timelineScale, timelineTicks } from "../traceKinds";
import ProfilerView from "../View";

const trace = (extra: Partial<BindingTrace>): BindingTrace => ({
  id: "t", requestId: "r", timestamp: 100, duration: 10, type: "kv", binding: "KV", operation: "get", ...extra,
});

describe("timeline and detail arithmetic", () => {
  it("scales from the earliest start to the latest end", () => {
    expect(timelineScale([trace({ timestamp: 90, duration: 5 })], 100, 50)).toEqual({ start: 90, span: 60 });
    expect(timelineScale([], 100, 0)).toEqual({ start: 100, span: 1 });
    expect(timelineTicks(60).map((t) => t.label)).toEqual(["0ms", "12ms", "24ms", "36ms", "48ms", "60ms"]);
    expect(barPlace({ start: 0, span: 1000 }, 500, 0, 0.5)).toEqual({ left: 50, width: 0.5 });
  });

  it("lists only the fields that hold a value", () => {
    const d1 = trace({ type: "d1", sql: "SELECT 1", rowCount: 1, hit: null, inputTokens: null });
    expect(detailFields(d1).map((f) => f.label)).toEqual(["Rows Returned"]);
    expect(detailFields(trace({ hit: false, key: "" }))).toEqual([{ label: "Cache", value: "MISS", tone: "bad" }]);
    expect([2048, 512].map(formatSize)).toEqual(["2.00 KB", "512 B"]);
    expect(kvHitRate(3, 1)).toBe("75%");
    expect(kvHitRate(0, 0)).toBeNull();
  });
});

describe("profiler view", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    for (const fn of Object.values(commands)) fn.mockReset();
    commands.enableProfiling.mockResolvedValue(null);
    commands.disableProfiling.mockResolvedValue(null);
    commands.getLogs.mockResolvedValue({
      logs: [{ id: "l", requestId: "r", timestamp: 100, method: "GET", path: "/kv", duration: 20 }],
      total: 1,
    });
    commands.getTraceStats.mockResolvedValue({
      byType: { kv: { count: 1, totalDuration: 10, errors: 0 } },
      byBinding: { KV: { count: 1, totalDuration: 10, errors: 0, type: "kv" } },
      totalTraces: 1, totalDuration: 10, kvHits: 3, kvMisses: 1, requestCount: 1,
    });
    commands.getTraces.mockResolvedValue({ traces: [trace({})], count: 1 });
  });
  afterEach(() => vi.useRealTimers());

  it("with profiling off asks only for the switch and polls nothing", async () => {
    commands.getProfilingStatus.mockResolvedValue(false);
    const view = renderView(ProfilerView);
    await settle(10_000);
    expect(commands.getProfilingStatus).toHaveBeenCalledTimes(1);
    expect(commands.getLogs).not.toHaveBeenCalled();
    expect(view.text()).toContain("Profiling is paused");
    view.unmount();
  });

  it("starting fetches and shows stats and the timeline; stopping empties every panel", async () => {
    vi.useRealTimers();
    commands.getProfilingStatus.mockResolvedValue(false);
    const view = renderView(ProfilerView);
    await waitForText(view, "Profiling is paused");
    const start = [...view.host.querySelectorAll("button")].find((b) => b.textContent === "Start Profiling");
    act(() => start?.click());
    await waitForText(view, "Legend:");
    expect(commands.getLogs).toHaveBeenCalledWith("/p", { limit: 50 });
    expect(commands.getTraces).toHaveBeenCalledWith("/p", "r");
    expect(view.text()).toContain("75%KV Hit Rate");
    const stop = [...view.host.querySelectorAll("button")].find((b) => b.textContent === "Stop");
    act(() => stop?.click());
    await waitForText(view, "Profiling is paused");
    expect(commands.disableProfiling).toHaveBeenCalledTimes(1);
    view.unmount();
  });
});
