import { describe, expect, it } from "vitest";
import { tildePath } from "../../../lib/homeFolder";
import { normalizeBindings } from "../../../stores/normalize";
import { RESOURCE_ENTRIES } from "../../shell/navigation";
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

describe("sidebar badges", () => {
  const counts = (raw: object) => {
    const b = normalizeBindings(raw);
    return Object.fromEntries(RESOURCE_ENTRIES.map((e) => [e.label, e.count?.(b) ?? 0]));
  };
  it("counts producers and consumers for Queues and at most 1 for Workers AI", () => {
    const c = counts({
      queues: [{ binding: "Q" }],
      queueProducers: [{ binding: "Q", queueName: "q" }],
      queueConsumers: [{ queueName: "q" }, { queueName: "r" }],
      ai: { binding: "AI" },
    });
    expect(c["Queues"]).toBe(3);
    expect(c["Workers AI"]).toBe(1);
  });
});

describe("tildePath", () => {
  it.each<[string, string | null, string]>([
    ["/home/ann/work/app", "/home/ann", "~/work/app"],
    ["/home/ann", "/home/ann", "~"],
    ["/home/anna/app", "/home/ann", "/home/anna/app"],
    ["/srv/app", "/home/ann", "/srv/app"],
    ["/home/bob/app", null, "~/app"],
    ["/root/app", null, "~/app"],
    ["/opt/app", "/", "/opt/app"],
  ])("%s with home %s", (path, home, expected) => {
    expect(tildePath(path, home)).toBe(expected);
  });
});
