import {
  Bot, Boxes, Camera, Clock, Database, FileText, Gauge, Globe, HardDrive, KeyRound, LayoutDashboard,
  Layers, Link2, ListTree, Server, Terminal, Workflow,
} from "lucide-react";
import { lazy } from "react";
import type { SidebarPlace, SidebarSection, ViewDescriptor } from "./types";

export type { ServerNeeds, SidebarPlace, SidebarSection, ViewDescriptor, ViewProps } from "./types";

// Every page under the shell, in sidebar order. Routes, the sidebar, the
// dev-server gate and the start dialog's feature list all come from here.
export const VIEWS: readonly ViewDescriptor[] = [
  {
    path: "/",
    title: "Dashboard",
    noProjectPhrase: "view the dashboard",
    sidebar: { section: "top", label: "Dashboard", icon: LayoutDashboard },
    component: lazy(() => import("./dashboard/View")),
  },
  {
    path: "/d1",
    title: "D1 Databases",
    noProjectPhrase: "manage D1 databases",
    sidebar: { section: "resources", label: "D1 Databases", icon: Database, count: (b) => b.d1Databases.length },
    server: { gatePhrase: "D1 databases", featureLabel: "D1 Databases", featureOrder: 0, inConnectMode: true },
    component: lazy(() => import("./d1/View")),
  },
  {
    path: "/kv",
    title: "Workers KV",
    noProjectPhrase: "manage KV namespaces",
    sidebar: { section: "resources", label: "Workers KV", icon: KeyRound, count: (b) => b.kvNamespaces.length },
    server: { gatePhrase: "KV namespaces", featureLabel: "KV Namespaces", featureOrder: 1, inConnectMode: true },
    component: lazy(() => import("./kv/View")),
  },
  {
    path: "/r2",
    title: "R2 Storage",
    noProjectPhrase: "manage R2 buckets",
    sidebar: { section: "resources", label: "R2 Storage", icon: HardDrive, count: (b) => b.r2Buckets.length },
    server: { gatePhrase: "R2 buckets", featureLabel: "R2 Storage", featureOrder: 2, inConnectMode: true },
    component: lazy(() => import("./r2/View")),
  },
  {
    path: "/durable-objects",
    title: "Durable Objects",
    noProjectPhrase: "inspect Durable Objects",
    sidebar: { section: "resources", label: "Durable Objects", icon: Boxes, count: (b) => b.durableObjects.length },
    server: { gatePhrase: "Durable Objects", featureLabel: "Durable Objects", featureOrder: 14, inConnectMode: false },
    component: lazy(() => import("./durable-objects/View")),
  },
  {
    path: "/queues",
    title: "Queues",
    noProjectPhrase: "manage Queues",
    sidebar: {
      section: "resources",
      label: "Queues",
      icon: Layers,
      count: (b) => b.queueProducers.length + b.queueConsumers.length,
    },
    server: { gatePhrase: "Queues", featureLabel: "Queues", featureOrder: 13, inConnectMode: false },
    component: lazy(() => import("./queues/View")),
  },
  {
    path: "/hyperdrive",
    title: "Hyperdrive",
    noProjectPhrase: "view Hyperdrive",
    sidebar: { section: "resources", label: "Hyperdrive", icon: Server, count: (b) => b.hyperdrive.length },
    server: { gatePhrase: "Hyperdrive", featureLabel: "Hyperdrive", featureOrder: 3, inConnectMode: true },
    component: lazy(() => import("./hyperdrive/View")),
  },
  {
    path: "/workflows",
    title: "Workflows",
    noProjectPhrase: "view workflows",
    sidebar: { section: "resources", label: "Workflows", icon: Workflow, count: (b) => b.workflows.length },
    server: { gatePhrase: "Workflows", featureLabel: "Workflows", featureOrder: 15, inConnectMode: false },
    component: lazy(() => import("./workflows/View")),
  },
  {
    path: "/crons",
    title: "Cron Triggers",
    noProjectPhrase: "view cron triggers",
    sidebar: { section: "resources", label: "Cron Triggers", icon: Clock, count: (b) => b.cronTriggers.length },
    server: {
      gatePhrase: "Cron triggers",
      featureLabel: "Cron Triggers",
      featureOrder: 12,
      inConnectMode: false,
      connectModeExplanation:
        "Cron trigger execution requires the full managed server mode. In connect mode, triggering and execution logs are not available.",
    },
    component: lazy(() => import("./crons/View")),
  },
  {
    path: "/services",
    title: "Service Bindings",
    noProjectPhrase: "view service bindings",
    sidebar: { section: "resources", label: "Service Bindings", icon: Link2, count: (b) => b.services.length },
    server: { gatePhrase: "Service bindings", featureLabel: "Services", featureOrder: 6, inConnectMode: true },
    component: lazy(() => import("./services/View")),
  },
  {
    path: "/ai",
    title: "Workers AI",
    noProjectPhrase: "view AI calls",
    sidebar: { section: "resources", label: "Workers AI", icon: Bot, count: (b) => (b.ai ? 1 : 0) },
    server: {
      gatePhrase: "Workers AI",
      featureLabel: "AI Traces",
      featureOrder: 11,
      inConnectMode: false,
      connectModeExplanation:
        "AI trace monitoring requires the full managed server mode to capture binding calls. In connect mode, your external dev server handles AI requests directly.",
    },
    component: lazy(() => import("./workers-ai/View")),
  },
  {
    path: "/logs",
    title: "Request Logs",
    noProjectPhrase: "view request logs",
    sidebar: { section: "tools", label: "Request Logs", icon: ListTree },
    server: {
      gatePhrase: "Request Logs",
      featureLabel: "Request Logs",
      featureOrder: 7,
      inConnectMode: false,
      connectModeExplanation:
        "Request logs require the full managed server mode to capture traffic. In connect mode, your external dev server handles requests directly.",
    },
    component: lazy(() => import("./request-logs/View")),
  },
  {
    path: "/tail-logs",
    title: "Console Logs",
    noProjectPhrase: "view console logs",
    sidebar: { section: "tools", label: "Console Logs", icon: Terminal },
    server: {
      gatePhrase: "Console Logs",
      featureLabel: "Console Logs",
      featureOrder: 8,
      inConnectMode: false,
      connectModeExplanation:
        "Console logs require the full managed server mode to capture output. In connect mode, your external dev server handles logging directly.",
    },
    component: lazy(() => import("./console-logs/View")),
  },
  {
    path: "/profiler",
    title: "Profiler",
    noProjectPhrase: "view the profiler",
    sidebar: { section: "tools", label: "Profiler", icon: Gauge },
    server: {
      gatePhrase: "Profiler",
      featureLabel: "Profiler",
      featureOrder: 9,
      inConnectMode: false,
      connectModeExplanation:
        "The profiler requires the full managed server mode to capture binding traces. In connect mode, your external dev server handles requests directly.",
    },
    component: lazy(() => import("./profiler/View")),
  },
  {
    path: "/snapshots",
    title: "Snapshots",
    noProjectPhrase: "manage snapshots",
    sidebar: { section: "tools", label: "Snapshots", icon: Camera },
    server: { gatePhrase: "Snapshots", featureLabel: "Snapshots", featureOrder: 4, inConnectMode: true },
    component: lazy(() => import("./snapshots/View")),
  },
  {
    path: "/environment",
    title: "Secrets & Variables",
    noProjectPhrase: "view secrets & variables",
    sidebar: { section: "tools", label: "Secrets & Variables", icon: FileText },
    server: { gatePhrase: "Environment variables", featureLabel: "Environment", featureOrder: 5, inConnectMode: true },
    component: lazy(() => import("./environment/View")),
  },
  {
    path: "/tunnel",
    title: "Tunnel",
    noProjectPhrase: "use tunnels",
    sidebar: { section: "tools", label: "Tunnel", icon: Globe },
    server: {
      gatePhrase: "Cloudflare Tunnel",
      featureLabel: "Tunnel",
      featureOrder: 10,
      inConnectMode: false,
      connectModeExplanation:
        "Tunnels require the full managed server mode to know which port to expose. In connect mode, Tollbrook does not know which port your external dev server is running on.",
    },
    component: lazy(() => import("./tunnel/View")),
  },
  {
    path: "/project-settings",
    title: "Project Settings",
    noProjectPhrase: "view project settings",
    component: lazy(() => import("./project-settings/View")),
  },
  { path: "/settings", title: "Settings", component: lazy(() => import("./settings/View")) },
];

export interface SidebarEntry extends SidebarPlace {
  path: string;
}

export function sidebarEntries(section: SidebarSection): SidebarEntry[] {
  return VIEWS.flatMap((view) =>
    view.sidebar?.section === section ? [{ ...view.sidebar, path: view.path }] : [],
  );
}

// What each start mode offers; managed mode offers everything.
export const FEATURES: ReadonlyArray<{ label: string; inConnectMode: boolean }> = VIEWS.flatMap((view) =>
  view.server ? [view.server] : [],
)
  .sort((a, b) => a.featureOrder - b.featureOrder)
  .map(({ featureLabel, inConnectMode }) => ({ label: featureLabel, inConnectMode }));

export const connectModeSummary = (): string =>
  `${FEATURES.filter((f) => f.inConnectMode).length} of ${FEATURES.length} features available`;
