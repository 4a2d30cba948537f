import { Home, Plus, X } from "lucide-react";
import { useEffect, useRef } from "react";
import type { WheelEvent } from "react";
import { useProjectStore } from "../../stores/projectStore";
import { isHomeTab } from "../../stores/tabs";
import { IconButton } from "../ui/IconButton";
import { cn } from "../ui/cn";
import { TabStatusDot } from "./TabStatusDot";

export function ProjectTabBar() {
  const openTabs = useProjectStore((s) => s.openTabs);
  const activeId = useProjectStore((s) => s.activeProjectId);
  const projects = useProjectStore((s) => s.projects);
  const statuses = useProjectStore((s) => s.wranglerStatuses);
  const switchToTab = useProjectStore((s) => s.switchToTab);
  const requestCloseTab = useProjectStore((s) => s.requestCloseTab);
  const openHomeTab = useProjectStore((s) => s.openHomeTab);
  const strip = useRef<HTMLDivElement>(null);

  // The strip scrolls without a scroll bar, which would cover the labels in
  // a bar this low: the active tab is brought into view, and the wheel
  // scrolls sideways. It follows the tab as it widens too (its port appears).
  useEffect(() => {
    const tab = strip.current?.querySelector('[role="tab"][aria-selected="true"]');
    if (!tab) return;
    const show = () => tab.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    show();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(show);
    observer.observe(tab);
    return () => observer.disconnect();
  }, [activeId, openTabs]);
  const scrollSideways = (event: WheelEvent<HTMLDivElement>) => {
    if (event.deltaX === 0) event.currentTarget.scrollLeft += event.deltaY;
  };

  return (
    <div
      ref={strip}
      role="tablist"
      className="flex h-9 shrink-0 items-stretch overflow-x-auto border-b border-gray-200 bg-gray-100 [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
      onWheel={scrollSideways}
    >
      {openTabs.map((id) => {
        const home = isHomeTab(id);
        const project = home ? null : projects.find((p) => p.id === id);
        if (!home && !project) return null;
        const status = project ? statuses[project.path] : undefined;
        const active = id === activeId;
        const label = `${project ? project.name : "New Tab"}${project && status?.port ? `:${status.port}` : ""}`;
        return (
          <div
            key={id}
            role="tab"
            aria-selected={active}
            tabIndex={0}
            title={label}
            className={cn(
              "group relative flex min-w-0 max-w-[14rem] shrink-0 cursor-pointer items-center gap-2 border-r border-gray-200 px-3 text-xs focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-lavender-dark",
              active ? "bg-white text-gray-900" : "text-gray-600 hover:bg-gray-50",
            )}
            onClick={() => switchToTab(id)}
            onKeyDown={(event) => {
              if (event.target === event.currentTarget && (event.key === "Enter" || event.key === " ")) {
                event.preventDefault();
                switchToTab(id);
              }
            }}
            onMouseDown={(event) => {
              if (event.button === 1) {
                event.preventDefault();
                requestCloseTab(id);
              }
            }}
          >
            {active && <span className="absolute inset-x-0 top-0 h-0.5 bg-coral" />}
            {project ? <TabStatusDot status={status} /> : <Home className="h-3.5 w-3.5" />}
            <span className="min-w-0 truncate">{label}</span>
            <IconButton
              label="Close tab"
              icon={X}
              iconClassName="h-3 w-3"
              className="rounded p-0.5 opacity-60 hover:bg-gray-200 hover:opacity-100"
              onClick={(event) => {
                event.stopPropagation();
                requestCloseTab(id);
              }}
            />
          </div>
        );
      })}
      <IconButton
        label="New tab"
        title="New tab (Ctrl+T)"
        icon={Plus}
        className="flex w-9 shrink-0 items-center justify-center text-gray-500 hover:bg-gray-200"
        onClick={openHomeTab}
      />
    </div>
  );
}
