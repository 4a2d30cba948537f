import { isValidElement } from "react";
import { matchRoutes } from "react-router";
import { describe, expect, it } from "vitest";
import { routes } from "../../routes";
import { normalizeBindings } from "../../stores/normalize";
import { FEATURES, VIEWS, connectModeSummary, sidebarEntries } from "../registry";

describe("view registry", () => {
  it("gives every view its own path", () => {
    const paths = VIEWS.map((view) => view.path);
    expect(new Set(paths).size).toBe(paths.length);
  });

  it("routes every view and every sidebar entry to its own descriptor", () => {
    for (const view of VIEWS) {
      const element = matchRoutes(routes, view.path)?.at(-1)?.route.element;
      expect(isValidElement<{ view: unknown }>(element) && element.props.view).toBe(view);
    }
    const sidebar = (["top", "resources", "tools"] as const).flatMap(sidebarEntries);
    expect(sidebar.length).toBe(VIEWS.filter((view) => view.sidebar).length);
    for (const entry of sidebar) expect(matchRoutes(routes, entry.path)).not.toBeNull();
  });

  it("gives every project view its own phrase for the no-project notice", () => {
    const phrases = VIEWS.filter((view) => view.sidebar || view.path === "/project-settings").map((v) => v.noProjectPhrase);
    expect(phrases.filter((phrase) => phrase === undefined || phrase.trim() === "")).toEqual([]);
    expect(Object.fromEntries(VIEWS.map((v) => [v.title, v.noProjectPhrase]))).toMatchObject({
      "Durable Objects": "inspect Durable Objects",
      Tunnel: "use tunnels",
    });
  });

  it("names each server-needing view on the gate and in the feature list", () => {
    const needing = VIEWS.flatMap((view) => (view.server ? [view.server] : []));
    expect(needing.length).toBeGreaterThan(0);
    for (const server of needing) {
      expect(server.gatePhrase.trim()).not.toBe("");
      expect(server.featureLabel.trim()).not.toBe("");
      if (server.connectModeExplanation !== undefined) expect(server.inConnectMode).toBe(false);
    }
    expect(needing.map((s) => s.featureOrder).sort((a, b) => a - b)).toEqual(needing.map((_, i) => i));
  });

  it("lists the start dialog's features in their own order", () => {
    expect(FEATURES.map((f) => `${f.label}${f.inConnectMode ? "" : " (managed)"}`)).toEqual([
      "D1 Databases", "KV Namespaces", "R2 Storage", "Hyperdrive", "Snapshots", "Environment", "Services",
      "Request Logs (managed)", "Console Logs (managed)", "Profiler (managed)", "Tunnel (managed)",
      "AI Traces (managed)", "Cron Triggers (managed)", "Queues (managed)", "Durable Objects (managed)",
      "Workflows (managed)",
    ]);
  });

  it("counts the features connect mode offers", () => {
    expect(connectModeSummary()).toBe("7 of 16 features available");
  });
});

describe("sidebar badges", () => {
  const counts = (raw: object) => {
    const b = normalizeBindings(raw);
    return Object.fromEntries(sidebarEntries("resources").map((e) => [e.label, e.count?.(b) ?? 0]));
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
