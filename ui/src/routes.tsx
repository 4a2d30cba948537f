import type { RouteObject } from "react-router";
import { Outlet } from "react-router";
import { Dashboard } from "./components/projects/Dashboard";
import { ProjectSettingsPage } from "./components/settings/ProjectSettingsPage";
import { DashboardShell } from "./components/shell/DashboardShell";
import { UnbuiltView } from "./components/shell/UnbuiltView";

const unbuilt: Array<[string, string]> = [
  ["/d1", "D1 Databases"],
  ["/kv", "Workers KV"],
  ["/r2", "R2 Storage"],
  ["/queues", "Queues"],
  ["/hyperdrive", "Hyperdrive"],
  ["/durable-objects", "Durable Objects"],
  ["/logs", "Request Logs"],
  ["/tail-logs", "Console Logs"],
  ["/environment", "Secrets & Variables"],
  ["/crons", "Cron Triggers"],
  ["/services", "Service Bindings"],
  ["/workflows", "Workflows"],
  ["/tunnel", "Tunnel"],
  ["/profiler", "Profiler"],
  ["/snapshots", "Snapshots"],
  ["/ai", "Workers AI"],
  ["/settings", "Settings"],
];

export const routes: RouteObject[] = [
  {
    path: "/",
    element: (
      <DashboardShell>
        <Outlet />
      </DashboardShell>
    ),
    children: [
      { index: true, element: <Dashboard /> },
      ...unbuilt.map(([path, title]) => ({
        path: path.slice(1),
        element: <UnbuiltView key={path} path={path} title={title} />,
      })),
      { path: "project-settings", element: <ProjectSettingsPage /> },
    ],
  },
];
