import { describe, expect, it } from "vitest";
import { formatRelativeTime, mergeRefresh, samplePayload, statusLook, visibleInstances } from "../instances";
import type { WorkflowInstance } from "../instances";

const instance = (id: string, status = "running", binding = "FLOW"): WorkflowInstance => ({
  id,
  binding,
  createdAt: 0,
  status: { status, output: null, error: null },
});

describe("workflow instances", () => {
  it("merges a refresh: new on top, known replaced in place, older pages kept", () => {
    const list = [instance("b"), instance("a"), instance("old")];
    const merged = mergeRefresh(list, [instance("c"), instance("b", "complete"), instance("a")]);
    expect(merged.map((i) => i.id)).toEqual(["c", "b", "a", "old"]);
    expect(merged[1]?.status.status).toBe("complete");
  });

  it("filters by binding and a case-insensitive id search", () => {
    const list = [instance("AbC"), instance("xyz"), instance("abd", "running", "OTHER")];
    expect(visibleInstances(list, "FLOW", "ab").map((i) => i.id)).toEqual(["AbC"]);
    expect(visibleInstances(list, "FLOW", "")).toHaveLength(2);
    expect(visibleInstances(list, "FLOW", "nope")).toHaveLength(0);
  });

  it("gives every runtime status its own label and colour", () => {
    const statuses = ["complete", "running", "paused", "errored", "terminated", "queued", "waiting", "waitingForPause"];
    const looks = statuses.map(statusLook);
    expect(new Set(looks.map((l) => l.className)).size).toBe(statuses.length);
    expect(statusLook("waitingForPause").label).toBe("waiting for pause");
    expect(statusLook("unknown").className).toContain("gray");
  });

  it("tells ages relatively", () => {
    const now = 10_000_000_000;
    expect(formatRelativeTime(now - 59_999, now)).toBe("Just now");
    expect(formatRelativeTime(now - 61_000, now)).toBe("1m ago");
    expect(formatRelativeTime(now - 3_600_000, now)).toBe("1h ago");
    expect(formatRelativeTime(now - 86_400_000, now)).toBe(new Date(now - 86_400_000).toLocaleString());
  });

  it("offers samples for the known bindings, with a fresh time", () => {
    expect(JSON.parse(samplePayload("ORDER_WORKFLOW", 42)).orderId).toBe("order-42");
    expect(JSON.parse(samplePayload("EMAIL_WORKFLOW", 7)).campaignId).toBe("campaign-7");
    expect(samplePayload("FLOW")).toBe("{}");
  });
});
