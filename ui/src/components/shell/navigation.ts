import {
  Bot, Boxes, Camera, Clock, Database, FileText, Gauge, Globe, HardDrive, KeyRound, LayoutDashboard,
  Layers, Link2, ListTree, Server, Terminal, Workflow,
} from "lucide-react";
import type { LucideIcon } from "lucide-react";
import type { UiBindings } from "../../stores/projectTypes";

export interface NavEntry {
  label: string;
  path: string;
  icon: LucideIcon;
  count?: (bindings: UiBindings) => number;
}

export const DASHBOARD_ENTRY: NavEntry = { label: "Dashboard", path: "/", icon: LayoutDashboard };

export const RESOURCE_ENTRIES: NavEntry[] = [
  { label: "D1 Databases", path: "/d1", icon: Database, count: (b) => b.d1Databases.length },
  { label: "Workers KV", path: "/kv", icon: KeyRound, count: (b) => b.kvNamespaces.length },
  { label: "R2 Storage", path: "/r2", icon: HardDrive, count: (b) => b.r2Buckets.length },
  { label: "Durable Objects", path: "/durable-objects", icon: Boxes, count: (b) => b.durableObjects.length },
  {
    label: "Queues",
    path: "/queues",
    icon: Layers,
    count: (b) => b.queueProducers.length + b.queueConsumers.length,
  },
  { label: "Hyperdrive", path: "/hyperdrive", icon: Server, count: (b) => b.hyperdrive.length },
  { label: "Workflows", path: "/workflows", icon: Workflow, count: (b) => b.workflows.length },
  { label: "Cron Triggers", path: "/crons", icon: Clock, count: (b) => b.cronTriggers.length },
  { label: "Service Bindings", path: "/services", icon: Link2, count: (b) => b.services.length },
  { label: "Workers AI", path: "/ai", icon: Bot, count: (b) => (b.ai ? 1 : 0) },
];

export const TOOL_ENTRIES: NavEntry[] = [
  { label: "Request Logs", path: "/logs", icon: ListTree },
  { label: "Console Logs", path: "/tail-logs", icon: Terminal },
  { label: "Profiler", path: "/profiler", icon: Gauge },
  { label: "Snapshots", path: "/snapshots", icon: Camera },
  { label: "Secrets & Variables", path: "/environment", icon: FileText },
  { label: "Tunnel", path: "/tunnel", icon: Globe },
];

export function isEntryActive(entryPath: string, currentPath: string): boolean {
  return entryPath === "/" ? currentPath === "/" : currentPath.startsWith(entryPath);
}

