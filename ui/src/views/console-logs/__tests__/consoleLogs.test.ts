import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConsoleLog } from "../../../lib/types";

const commands = vi.hoisted(() => ({
  getWranglerConsoleLogs: vi.fn(),
  clearWranglerConsoleLogs: vi.fn(),
}));
vi.mock("../../../lib/commands", () => commands);

import { renderView, settle, waitForText } from "../../__tests__/viewHarness";
import { displayRows, formatLineTime, nearEnd } from "../lines";
import ConsoleLogsView from "../View";

const line = (id: string, timestamp: number, level: string, message = id): ConsoleLog => ({
  id, timestamp, level, message, source: "stdout",
});

describe("console rows", () => {
  it("puts the oldest first and merges lines of one timestamp and level", () => {
    const newestFirst = [line("d", 2, "info"), line("c", 1, "error"), line("b", 1, "info"), line("a", 1, "info")];
    expect(displayRows(newestFirst, "all")).toEqual([
      line("a", 1, "info", "a\nb"),
      line("c", 1, "error"),
      line("d", 2, "info"),
    ]);
    // Filtering comes first, so other levels never join an error row.
    const split = [line("z", 1, "error"), line("y", 1, "info"), line("x", 1, "error")];
    expect(displayRows(split, "error")).toEqual([line("x", 1, "error", "x\nz")]);
    expect(newestFirst[3]?.message).toBe("a");
  });

  it("formats the time with milliseconds and follows output near the end", () => {
    expect(formatLineTime(new Date(2024, 0, 1, 9, 5, 3, 7).getTime())).toBe("09:05:03.007");
    expect(nearEnd({ scrollTop: 951, clientHeight: 0, scrollHeight: 1000 })).toBe(true);
    expect(nearEnd({ scrollTop: 900, clientHeight: 0, scrollHeight: 1000 })).toBe(false);
  });
});

describe("console logs view", () => {
  beforeEach(() => {
    commands.getWranglerConsoleLogs.mockReset().mockResolvedValue({
      logs: [line("w", 5, "warn", "\u001b[31mred\u001b[0m plain")],
      total: 1,
    });
  });
  afterEach(() => vi.useRealTimers());

  it("asks for the newest 500 lines every second while open, and stops when it closes", async () => {
    vi.useFakeTimers();
    const view = renderView(ConsoleLogsView);
    await settle();
    expect(commands.getWranglerConsoleLogs).toHaveBeenLastCalledWith("/p", 500);
    await settle(3000);
    expect(commands.getWranglerConsoleLogs).toHaveBeenCalledTimes(4);
    view.unmount();
    await settle(5000);
    expect(commands.getWranglerConsoleLogs).toHaveBeenCalledTimes(4);
  });

  it("keeps the output's colours and drops the escape codes", async () => {
    const view = renderView(ConsoleLogsView);
    await waitForText(view, "red plain");
    const row = view.host.querySelector('[data-testid="console-row"]');
    expect(row?.getAttribute("data-level")).toBe("warn");
    expect([...(row?.querySelectorAll("span[style]") ?? [])].some((span) => span.textContent === "red")).toBe(true);
    view.unmount();
  });
});
