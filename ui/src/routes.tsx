import type { RouteObject } from "react-router";
import { Outlet } from "react-router";
import { DashboardShell } from "./components/shell/DashboardShell";
import { VIEWS } from "./views/registry";
import { ViewFrame } from "./views/ViewFrame";

export const routes: RouteObject[] = [
  {
    path: "/",
    element: (
      <DashboardShell>
        <Outlet />
      </DashboardShell>
    ),
    children: VIEWS.map((view) => {
      const element = <ViewFrame key={view.path} view={view} />;
      return view.path === "/" ? { index: true, element } : { path: view.path.slice(1), element };
    }),
  },
];
