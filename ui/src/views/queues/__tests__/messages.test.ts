import { describe, expect, it } from "vitest";
import { DEFAULT_MESSAGE, TEMPLATES, recordTime, withSent } from "../messages";

describe("queue messages", () => {
  it("writes templates as indented JSON, one member a line", () => {
    expect(DEFAULT_MESSAGE).toBe('{\n  "type": "test",\n  "data": {}\n}');
    expect(TEMPLATES.map((t) => t.name)).toEqual(["Empty Object", "Test Event", "User Action", "Webhook Payload"]);
    expect(TEMPLATES[0]?.text).toBe("{\n  \n}");
    for (const template of TEMPLATES) expect(() => JSON.parse(template.text)).not.toThrow();
  });

  it("keeps the newest 50 sent records first", () => {
    let log: ReturnType<typeof withSent> = [];
    for (let i = 0; i < 60; i++) log = withSent(log, { queue: "Q", message: String(i), timestamp: i });
    expect(log).toHaveLength(50);
    expect(log[0]?.message).toBe("59");
    expect(log[49]?.message).toBe("10");
  });

  it("shows seconds for today and the day for earlier records", () => {
    const now = new Date(2026, 0, 5, 12, 0, 0);
    expect(recordTime(new Date(2026, 0, 5, 9, 3, 7).getTime(), now)).toBe("09:03:07");
    expect(recordTime(new Date(2026, 0, 4, 9, 3, 7).getTime(), now)).toMatch(/4 09:03$/);
  });
});
