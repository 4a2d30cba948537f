import { PanelLeftClose, PanelLeftOpen, Settings } from "lucide-react";
import { NavLink, useLocation } from "react-router";
import { selectActiveProject, useProjectStore } from "../../stores/projectStore";
import { useUiStore } from "../../stores/uiStore";
import { Tooltip } from "../ui/Tooltip";
import { cn } from "../ui/cn";
import { DASHBOARD_ENTRY, RESOURCE_ENTRIES, TOOL_ENTRIES, isEntryActive } from "./navigation";
import type { NavEntry } from "./navigation";

function Entry({ entry, count, collapsed }: { entry: NavEntry; count: number; collapsed: boolean }) {
  const { pathname } = useLocation();
  const active = isEntryActive(entry.path, pathname);
  const Icon = entry.icon;
  const link = (
    <NavLink
      to={entry.path}
      aria-label={collapsed ? entry.label : undefined}
      className={cn(
        "flex items-center gap-2.5 rounded-md px-2 py-1.5 text-sm",
        active ? "bg-coral-light font-medium text-coral-dark" : "text-gray-600 hover:bg-gray-100",
        collapsed && "justify-center",
      )}
    >
      <Icon className="h-4 w-4 shrink-0" />
      {!collapsed && <span className="flex-1 truncate">{entry.label}</span>}
      {!collapsed && count > 0 && (
        <span data-testid="sidebar-badge" className="rounded-full bg-gray-200 px-1.5 text-[11px] font-medium text-gray-700">
          {count}
        </span>
      )}
    </NavLink>
  );
  if (!collapsed) return link;
  return (
    <Tooltip side="right" offset={8} instant content={count > 0 ? `${entry.label} (${count})` : entry.label}>
      {link}
    </Tooltip>
  );
}

function Group({ title, collapsed }: { title: string; collapsed: boolean }) {
  if (collapsed) return null;
  return <div className="mt-4 px-2 pb-1 text-[10px] font-semibold uppercase tracking-wider text-gray-400">{title}</div>;
}

export function Sidebar({ onOpenSettings }: { onOpenSettings: () => void }) {
  const collapsed = useUiStore((s) => s.sidebarCollapsed);
  const toggleSidebar = useUiStore((s) => s.toggleSidebar);
  const project = useProjectStore(selectActiveProject);
  const countOf = (entry: NavEntry) => (project && entry.count ? entry.count(project.bindings) : 0);

  return (
    <nav
      className={cn(
        "flex shrink-0 flex-col border-r border-gray-200 bg-gray-50 p-2",
        collapsed ? "w-14" : "w-56",
      )}
    >
      {collapsed && (
        <Tooltip side="right" offset={8} instant content="Expand sidebar">
          <button
            type="button"
            aria-label="Expand sidebar"
            className="mb-1 flex w-full justify-center rounded-md p-1.5 text-gray-500 hover:bg-gray-100"
            onClick={toggleSidebar}
          >
            <PanelLeftOpen className="h-4 w-4" />
          </button>
        </Tooltip>
      )}
      <div className="flex items-center gap-1">
        <div className="min-w-0 flex-1">
          <Entry entry={DASHBOARD_ENTRY} count={0} collapsed={collapsed} />
        </div>
        {!collapsed && (
          <Tooltip side="right" offset={8} content="Collapse sidebar">
            <button
              type="button"
              aria-label="Collapse sidebar"
              className="rounded-md p-1.5 text-gray-500 hover:bg-gray-100"
              onClick={toggleSidebar}
            >
              <PanelLeftClose className="h-4 w-4" />
            </button>
          </Tooltip>
        )}
      </div>
      <div className="flex-1 overflow-y-auto">
        <Group title="Resources" collapsed={collapsed} />
        {RESOURCE_ENTRIES.map((entry) => (
          <Entry key={entry.path} entry={entry} count={countOf(entry)} collapsed={collapsed} />
        ))}
        <Group title="Tools" collapsed={collapsed} />
        {TOOL_ENTRIES.map((entry) => (
          <Entry key={entry.path} entry={entry} count={0} collapsed={collapsed} />
        ))}
      </div>
      <div className="border-t border-gray-200 pt-2">
        {collapsed ? (
          <Tooltip side="right" offset={8} instant content="Settings">
            <button
              type="button"
              aria-label="Settings"
              className="flex w-full justify-center rounded-md p-1.5 text-gray-600 hover:bg-gray-100"
              onClick={onOpenSettings}
            >
              <Settings className="h-4 w-4" />
            </button>
          </Tooltip>
        ) : (
          <button
            type="button"
            className="flex w-full items-center gap-2.5 rounded-md px-2 py-1.5 text-sm text-gray-600 hover:bg-gray-100"
            onClick={onOpenSettings}
          >
            <Settings className="h-4 w-4" /> Settings
          </button>
        )}
      </div>
    </nav>
  );
}
