import { describe, expect, it } from "vitest";
import { describeCronSchedule } from "../describe";

describe("describeCronSchedule", () => {
  it.each([
    ["* * * * *", "Every minute"],
    ["0 0 1 * *", "First day of every month"],
    ["*/15 * * * *", "Every 15 minutes"],
    ["0 */2 * * *", "Every 2 hours"],
    ["30 9 * * *", "Daily at 09:30 UTC"],
    ["0 9 * * 1", "Mondays at 09:00 UTC"],
    ["0 9 * * 1-5", "Mondays at 09:00 UTC"],
    ["0 9 * * MON", "MONs at 09:00 UTC"],
    ["0 9 * * 7", "7s at 09:00 UTC"],
    ["0 0 1 1 *", "0 0 1 1 *"],
    ["0 0 * * * *", "0 0 * * * *"],
  ])("%s reads as %s", (schedule, text) => {
    expect(describeCronSchedule(schedule)).toBe(text);
  });
});
