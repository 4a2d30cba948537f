import { afterEach, describe, expect, it, vi } from "vitest";
import { createLogger, logLine } from "../logger";

afterEach(() => vi.restoreAllMocks());

describe("createLogger", () => {
  it("prints warnings and errors only, on their own channels", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const logger = createLogger("ProjectPicker");
    logger.debug("hidden");
    logger.info("hidden");
    logger.warn("careful");
    logger.error("Failed to load recent projects", "cause");
    expect(log).not.toHaveBeenCalled();
    expect(warn.mock.calls[0]?.[0]).toMatch(/\[ProjectPicker\] careful$/);
    expect(warn.mock.calls[0]).toHaveLength(2);
    expect(error.mock.calls[0]?.[1]).toBe("color: #ef4444");
    expect(error.mock.calls[0]?.[2]).toBe("cause");
  });

  it.each([
    ["ctx", "msg", "12:34:56 [ctx] msg"],
    ["", "msg", "12:34:56 msg"],
  ])("formats context %j", (context, message, expected) => {
    expect(logLine(context, message, new Date("2025-01-01T12:34:56Z"))).toBe(expected);
  });
});
