import { describe, expect, it } from "vitest";
import { normalizeBindings } from "../../../stores/normalize";
import { sidebarEntries } from "../../registry";
import { BINDING_KINDS, statCards } from "../bindingKinds";

const many = (n: number, make: (i: number) => object) => Array.from({ length: n }, (_, i) => make(i));

describe("statCards", () => {
  it("shows D1, KV and R2 with 0 for a project without bindings", () => {
    const { top, total } = statCards(normalizeBindings({}));
    expect(top.map((t) => [t.kind.label, t.count])).toEqual([["D1 Databases", 0], ["Workers KV", 0], ["R2 Storage", 0]]);
    expect(total).toBe(0);
  });

  it("takes the three largest, ties in table order, crons out of the total", () => {
    const bindings = normalizeBindings({
      workflows: many(2, (i) => ({ binding: `W${i}` })),
      queues: many(2, (i) => ({ binding: `Q${i}` })),
      hyperdrive: many(3, (i) => ({ binding: `H${i}` })),
      cronTriggers: many(9, () => ({ schedule: "* * * * *" })),
      ai: { binding: "AI" },
    });
    const { top, total } = statCards(bindings);
    expect(top.map((t) => t.kind.label)).toEqual(["Hyperdrive", "Queues", "Workflows"]);
    expect(total).toBe(8);
  });
});

describe("Queues counts", () => {
  // One queue the worker both sends to and consumes, as the backend reports it.
  const oneQueue = normalizeBindings({
    queues: [{ binding: "JOBS", queue_name: "jobs" }],
    queueProducers: [{ binding: "JOBS", queueName: "jobs" }],
    queueConsumers: [{ queueName: "jobs", maxBatchSize: 10 }],
  });
  const count = (kinds: ReadonlyArray<{ label: string; count?: (b: typeof oneQueue) => number }>) =>
    kinds.find((k) => k.label === "Queues")?.count?.(oneQueue);

  it("the dashboard counts queues, the sidebar producers plus consumers", () => {
    expect(count(BINDING_KINDS)).toBe(1);
    expect(count(sidebarEntries("resources"))).toBe(2);
    expect(statCards(oneQueue).total).toBe(1);
  });
});
