import { PanelLeftClose, PanelLeftOpen, Settings } from "lucide-react";
import { useState } from "react";
import { NavLink, useLocation } from "react-router";
import { selectActiveProject, useProjectStore } from "../../stores/projectStore";
import { useUiStore } from "../../stores/uiStore";
import { sidebarEntries } from "../../views/registry";
import { SettingsDialog } from "../../views/settings/SettingsDialog";
import { useUpdatePanel } from "../../views/settings/useUpdatePanel";
import type { SidebarEntry } from "../../views/registry";
import { IconButton } from "../ui/IconButton";
import { Tooltip } from "../ui/Tooltip";
import { cn } from "../ui/cn";
import { isEntryActive } from "./navigation";

const sideTooltip = { side: "right", offset: 8 } as const;

function Entry({ entry, count, collapsed }: { entry: SidebarEntry; count: number; collapsed: boolean }) {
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
    <Tooltip {...sideTooltip} instant content={count > 0 ? `${entry.label} (${count})` : entry.label}>
      {link}
    </Tooltip>
  );
}

function Section({ title, entries, collapsed }: { title: string; entries: SidebarEntry[]; collapsed: boolean }) {
  const project = useProjectStore(selectActiveProject);
  return (
    <>
      {!collapsed && (
        <div className="mt-4 px-2 pb-1 text-[10px] font-semibold uppercase tracking-wider text-gray-500">{title}</div>
      )}
      {entries.map((entry) => (
        <Entry
          key={entry.path}
          entry={entry}
          count={project && entry.count ? entry.count(project.bindings) : 0}
          collapsed={collapsed}
        />
      ))}
    </>
  );
}

export function Sidebar() {
  const collapsed = useUiStore((s) => s.sidebarCollapsed);
  const toggleSidebar = useUiStore((s) => s.toggleSidebar);
  // The dialog's settings live as long as the sidebar, open or not.
  const settings = useUpdatePanel();
  const [settingsOpen, setSettingsOpen] = useState(false);
  const onOpenSettings = () => setSettingsOpen(true);

  return (
    <nav
      className={cn(
        "flex shrink-0 flex-col border-r border-gray-200 bg-gray-50 p-2",
        collapsed ? "w-14" : "w-56",
      )}
    >
      {collapsed && (
        <IconButton
          label="Expand sidebar"
          icon={PanelLeftOpen}
          tooltip={{ ...sideTooltip, instant: true }}
          className="mb-1 flex w-full justify-center rounded-md p-1.5 text-gray-500 hover:bg-gray-100"
          onClick={toggleSidebar}
        />
      )}
      <div className="flex items-center gap-1">
        <div className="min-w-0 flex-1">
          {sidebarEntries("top").map((entry) => (
            <Entry key={entry.path} entry={entry} count={0} collapsed={collapsed} />
          ))}
        </div>
        {!collapsed && (
          <IconButton
            label="Collapse sidebar"
            icon={PanelLeftClose}
            tooltip={sideTooltip}
            className="rounded-md p-1.5 text-gray-500 hover:bg-gray-100"
            onClick={toggleSidebar}
          />
        )}
      </div>
      <div className="flex-1 overflow-y-auto">
        <Section title="Resources" entries={sidebarEntries("resources")} collapsed={collapsed} />
        <Section title="Tools" entries={sidebarEntries("tools")} collapsed={collapsed} />
      </div>
      <div className="border-t border-gray-200 pt-2">
        {collapsed ? (
          <IconButton
            label="Settings"
            icon={Settings}
            tooltip={{ ...sideTooltip, instant: true }}
            className="flex w-full justify-center rounded-md p-1.5 text-gray-600 hover:bg-gray-100"
            onClick={onOpenSettings}
          />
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
      <SettingsDialog open={settingsOpen} onClose={() => setSettingsOpen(false)} panel={settings} />
    </nav>
  );
}
