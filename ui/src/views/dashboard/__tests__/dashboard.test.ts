import { describe, expect, it } from "vitest";
import { normalizeBindings } from "../../../stores/normalize";
import { statCards } from "../bindingKinds";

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
