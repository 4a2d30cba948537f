import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RequestLog } from "../../../lib/observabilityTypes";

const commands = vi.hoisted(() => ({
  getLogs: vi.fn(),
  clearLogs: vi.fn(),
  replayRequest: vi.fn(),
}));
vi.mock("../../../lib/commands", () => commands);

import { followSelection } from "../../../lib/observabilityTypes";
import { formatDuration, prettyJson } from "../../../lib/format";
import { liveStatus, renderView, setServer, settle } from "../../__tests__/viewHarness";
import { INITIAL_FILTERS, logsArguments } from "../logs";
import RequestLogsView from "../View";

const log = (id: string, extra: Partial<RequestLog> = {}): RequestLog => ({
  id, requestId: `r-${id}`, timestamp: 0, method: "GET", url: "", path: `/${id}`, status: 200,
  statusText: "OK", duration: 5, requestHeaders: {}, responseHeaders: {}, requestBody: null,
  responseBody: null, error: null, ...extra,
});

describe("request log arguments and formats", () => {
  it("sends only the filters that differ from their initial values", () => {
    const cases: Array<[object, object]> = [
      [{}, { limit: 200 }],
      [{ status: "4" }, { limit: 200, status: 4 }],
      [{ method: "POST", path: "/api" }, { limit: 200, method: "POST", pathFilter: "/api" }],
    ];
    for (const [change, args] of cases) expect(logsArguments({ ...INITIAL_FILTERS, ...change })).toEqual(args);
  });

  it("formats durations and bodies", () => {
    expect([999, 1000, 1234].map(formatDuration)).toEqual(["999ms", "1.00s", "1.23s"]);
    expect(prettyJson('{"a":[1]}')).toBe('{\n  "a": [\n    1\n  ]\n}');
    expect(prettyJson("<p>hi</p>")).toBe("<p>hi</p>");
    expect(prettyJson(null)).toBe("");
  });

  it("keeps the selection on its id, or on the old entry once it is gone", () => {
    const a = log("a");
    const fresher = log("a", { status: 500 });
    expect(followSelection([fresher], a)).toBe(fresher);
    expect(followSelection([log("b")], a)).toBe(a);
    expect(followSelection([log("b")], null)?.id).toBe("b");
    expect(followSelection([], null)).toBeNull();
    expect(followSelection([log("b")], null, false)).toBeNull();
  });
});

describe("request logs view", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    commands.getLogs.mockReset().mockResolvedValue({ logs: [log("a", { requestBody: '{"x":1}', method: "POST" })], total: 1 });
    commands.replayRequest.mockReset();
    commands.clearLogs.mockReset().mockResolvedValue(null);
  });
  afterEach(() => vi.useRealTimers());

  it("polls every 3 s while open and live, and stops when the server or the view goes", async () => {
    const view = renderView(RequestLogsView);
    await settle();
    expect(commands.getLogs).toHaveBeenCalledTimes(1);
    expect(commands.getLogs).toHaveBeenLastCalledWith("/p", { limit: 200 });
    await settle(3000);
    expect(commands.getLogs).toHaveBeenCalledTimes(2);
    setServer("/p", { ...liveStatus, ready: false });
    await settle(9000);
    expect(commands.getLogs).toHaveBeenCalledTimes(2);
    setServer("/p", liveStatus);
    await settle();
    expect(commands.getLogs).toHaveBeenCalledTimes(3);
    view.unmount();
    await settle(9000);
    expect(commands.getLogs).toHaveBeenCalledTimes(3);
  });

  it("replays the selected request and shows the answer, then drops it for another request", async () => {
    commands.replayRequest.mockResolvedValue({ status: 201, headers: {}, body: "", duration: 3 });
    commands.getLogs.mockResolvedValue({ logs: [log("a", { method: "POST", requestBody: "b" }), log("c")], total: 2 });
    const view = renderView(RequestLogsView);
    await settle();
    expect(view.text()).toContain("No response data captured");
    const replay = [...view.host.querySelectorAll("button")].find((b) => b.textContent === "Replay");
    act(() => replay?.click());
    await settle();
    expect(commands.replayRequest).toHaveBeenCalledWith("/p", { method: "POST", path: "/a", headers: {}, body: "b" });
    expect(view.text()).toContain("Replay Response");
    expect(view.text()).toContain("No response body");
    await settle(3000);
    expect(view.text()).toContain("Replay Response");
    const other = view.host.querySelectorAll<HTMLButtonElement>('[data-testid="request-row"]')[1];
    act(() => other?.click());
    expect(view.text()).not.toContain("Replay Response");
    view.unmount();
  });

  it("shows a failed replay's text, cut at 4 KiB", async () => {
    commands.replayRequest.mockRejectedValue("API request failed: " + "y".repeat(10_000));
    const view = renderView(RequestLogsView);
    await settle();
    const replay = [...view.host.querySelectorAll("button")].find((b) => b.textContent === "Replay");
    act(() => replay?.click());
    await settle();
    expect(view.text()).toContain("Replay Failed");
    expect(view.text()).toContain("\u2026 truncated");
    expect(view.text().length).toBeLessThan(6000);
    view.unmount();
  });
});
