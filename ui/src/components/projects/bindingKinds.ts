import {
  Bot, Boxes, Clock, Database, FileText, Gauge, Globe, HardDrive, KeyRound, Layers, Link2, ListTree,
  Server, Terminal, Camera, Workflow,
} from "lucide-react";
import type { LucideIcon } from "lucide-react";
import type { UiBindings } from "../../stores/projectTypes";

export interface BindingKind {
  label: string;
  route: string;
  icon: LucideIcon;
  count: (b: UiBindings) => number;
  // Counted in the stat cards and the total.
  inTotals: boolean;
}

export const BINDING_KINDS: BindingKind[] = [
  { label: "D1 Databases", route: "/d1", icon: Database, count: (b) => b.d1Databases.length, inTotals: true },
  { label: "Workers KV", route: "/kv", icon: KeyRound, count: (b) => b.kvNamespaces.length, inTotals: true },
  { label: "R2 Storage", route: "/r2", icon: HardDrive, count: (b) => b.r2Buckets.length, inTotals: true },
  { label: "Durable Objects", route: "/durable-objects", icon: Boxes, count: (b) => b.durableObjects.length, inTotals: true },
  { label: "Queues", route: "/queues", icon: Layers, count: (b) => b.queues.length, inTotals: true },
  { label: "Hyperdrive", route: "/hyperdrive", icon: Server, count: (b) => b.hyperdrive.length, inTotals: true },
  { label: "Workflows", route: "/workflows", icon: Workflow, count: (b) => b.workflows.length, inTotals: true },
  { label: "Service Bindings", route: "/services", icon: Link2, count: (b) => b.services.length, inTotals: true },
  { label: "Cron Triggers", route: "/crons", icon: Clock, count: (b) => b.cronTriggers.length, inTotals: false },
  { label: "Workers AI", route: "/ai", icon: Bot, count: (b) => (b.ai ? 1 : 0), inTotals: true },
];

export const DASHBOARD_TOOLS: Array<{ label: string; route: string; icon: LucideIcon }> = [
  { label: "Request Logs", route: "/logs", icon: ListTree },
  { label: "Console Logs", route: "/tail-logs", icon: Terminal },
  { label: "Profiler", route: "/profiler", icon: Gauge },
  { label: "Snapshots", route: "/snapshots", icon: Camera },
  { label: "Secrets & Variables", route: "/environment", icon: FileText },
  { label: "Tunnel", route: "/tunnel", icon: Globe },
];

// The three kinds with the most bindings (ties keep table order) and the total.
export function statCards(bindings: UiBindings): { top: Array<{ kind: BindingKind; count: number }>; total: number } {
  const counted = BINDING_KINDS.filter((k) => k.inTotals).map((kind) => ({ kind, count: kind.count(bindings) }));
  const top = [...counted].sort((a, b) => b.count - a.count).slice(0, 3);
  const total = counted.reduce((sum, entry) => sum + entry.count, 0);
  return { top, total };
}
