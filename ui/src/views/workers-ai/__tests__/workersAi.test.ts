import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BindingTrace } from "../../../lib/observabilityTypes";

const commands = vi.hoisted(() => ({
  getProfilingStatus: vi.fn(),
  enableProfiling: vi.fn(),
  getAllTraces: vi.fn(),
  clearTraces: vi.fn(),
}));
vi.mock("../../../lib/commands", () => commands);

import { renderView, settle, waitForText } from "../../__tests__/viewHarness";
import { aiCalls, selectAfterRead, shownCount } from "../aiCalls";
import WorkersAiView from "../View";

const call = (id: string, extra: Partial<BindingTrace> = {}): BindingTrace => ({
  id, requestId: "r", timestamp: 1, duration: 5, type: "ai", binding: "AI", operation: "run", ...extra,
});

describe("AI calls", () => {
  it("keeps only AI traces, newest first, and refuses a reply that is not a list", () => {
    const list = [call("old", { timestamp: 1 }), call("kv", { type: "kv" }), call("new", { timestamp: 9 })];
    expect(aiCalls(list)?.map((c) => c.id)).toEqual(["new", "old"]);
    expect(aiCalls({ data: [] })).toBeNull();
  });

  it("selects after first and timed reads", () => {
    const a = call("a");
    const fresh = call("a", { duration: 9 });
    expect(selectAfterRead([call("b"), fresh], a, false)).toBe(fresh);
    expect(selectAfterRead([call("b")], a, false)).toBe(a);
    expect(selectAfterRead([call("b")], null, false)).toBeNull();
    expect(selectAfterRead([call("b")], a, true)?.id).toBe("b");
    expect([shownCount(0), shownCount(null), shownCount(1234)]).toEqual([null, null, (1234).toLocaleString()]);
  });
});

describe("Workers AI view", () => {
  beforeEach(() => {
    for (const fn of Object.values(commands)) fn.mockReset();
    commands.enableProfiling.mockResolvedValue(null);
    commands.clearTraces.mockResolvedValue(null);
    commands.getAllTraces.mockResolvedValue([
      call("x", { model: "@cf/meta/llama", aiInput: '{"prompt":"hi"}', inputTokens: 0, outputTokens: 12 }),
      call("k", { type: "kv" }),
      call("y", { timestamp: 0 }),
    ]);
  });
  afterEach(() => vi.useRealTimers());

  it("without an AI binding shows how to add one and asks nothing", async () => {
    const view = renderView(WorkersAiView);
    expect(view.text()).toContain("No AI Binding Configured");
    expect(view.host.querySelector("pre")?.textContent).toBe('[ai]\nbinding = "AI"');
    expect(commands.getProfilingStatus).not.toHaveBeenCalled();
    view.unmount();
  });

  it("with profiling off reads nothing until enabled, then lists the AI calls", async () => {
    vi.useFakeTimers();
    commands.getProfilingStatus.mockResolvedValue(false);
    const view = renderView(WorkersAiView, { ai: { binding: "AI" } });
    await settle(10_000);
    expect(commands.getAllTraces).not.toHaveBeenCalled();
    expect(view.text()).not.toContain("Clear");
    vi.useRealTimers();
    await waitForText(view, "Enable Profiling");
    const enable = [...view.host.querySelectorAll("button")].find((b) => b.textContent === "Enable Profiling");
    act(() => enable?.click());
    await waitForText(view, "Output Tokens");
    expect(commands.getAllTraces).toHaveBeenCalledWith("/p");
    expect(view.host.querySelectorAll('[data-testid="ai-call"]')).toHaveLength(2);
    expect(view.text()).toContain("Unknown Model");
    expect(view.text()).not.toContain("Input Tokens");
    expect(view.text()).toContain('"prompt": "hi"');
    expect(view.text()).toContain("No output captured");
    const clear = [...view.host.querySelectorAll("button")].find((b) => b.textContent === "Clear");
    act(() => clear?.click());
    await waitForText(view, "No AI calls yet");
    expect(view.text()).toContain("Use env.AI.run() to see traces");
    view.unmount();
  });
});
