import type { LucideIcon } from "lucide-react";
import type { UiBindings } from "../../stores/projectTypes";
import { sidebarEntries } from "../registry";

export interface BindingKind {
  label: string;
  route: string;
  icon: LucideIcon;
  count: (b: UiBindings) => number;
  // Counted in the stat cards and the total.
  inTotals: boolean;
}

// The dashboard's own order and counts; labels and icons are the sidebar's.
const KINDS: ReadonlyArray<Pick<BindingKind, "route" | "count" | "inTotals">> = [
  { route: "/d1", count: (b) => b.d1Databases.length, inTotals: true },
  { route: "/kv", count: (b) => b.kvNamespaces.length, inTotals: true },
  { route: "/r2", count: (b) => b.r2Buckets.length, inTotals: true },
  { route: "/durable-objects", count: (b) => b.durableObjects.length, inTotals: true },
  { route: "/queues", count: (b) => b.queues.length, inTotals: true },
  { route: "/hyperdrive", count: (b) => b.hyperdrive.length, inTotals: true },
  { route: "/workflows", count: (b) => b.workflows.length, inTotals: true },
  { route: "/services", count: (b) => b.services.length, inTotals: true },
  { route: "/crons", count: (b) => b.cronTriggers.length, inTotals: false },
  { route: "/ai", count: (b) => (b.ai ? 1 : 0), inTotals: true },
];

const resources = sidebarEntries("resources");

export const BINDING_KINDS: BindingKind[] = KINDS.flatMap((kind) => {
  const entry = resources.find((candidate) => candidate.path === kind.route);
  return entry ? [{ ...kind, label: entry.label, icon: entry.icon }] : [];
});

export const DASHBOARD_TOOLS: Array<{ label: string; route: string; icon: LucideIcon }> = sidebarEntries("tools").map(
  ({ label, path, icon }) => ({ label, route: path, icon }),
);

// The three kinds with the most bindings (ties keep table order) and the total.
export function statCards(bindings: UiBindings): { top: Array<{ kind: BindingKind; count: number }>; total: number } {
  const counted = BINDING_KINDS.filter((k) => k.inTotals).map((kind) => ({ kind, count: kind.count(bindings) }));
  const top = [...counted].sort((a, b) => b.count - a.count).slice(0, 3);
  const total = counted.reduce((sum, entry) => sum + entry.count, 0);
  return { top, total };
}
