import { useEffect, useState } from "react";
import type { ReactNode } from "react";
import { watchProjectConfig } from "../../lib/commands";
import { createLogger } from "../../lib/logger";
import { setWindowTitle } from "../../lib/shellServices";
import { loadRecentProjects, selectActiveProject, useProjectStore } from "../../stores/projectStore";
import { isHomeTab } from "../../stores/tabs";
import type { UiProject } from "../../stores/projectTypes";
import { DevServerBar } from "../devserver/DevServerBar";
import { ProjectPicker } from "../projects/ProjectPicker";
import { WelcomeScreen } from "../projects/WelcomeScreen";
import { ErrorBoundary } from "./ErrorBoundary";
import { ProjectTabBar } from "./ProjectTabBar";
import { Sidebar } from "./Sidebar";
import { useShellShortcuts } from "./useShellShortcuts";

const logger = createLogger("DashboardShell");

function useRecentProjectsAtStart() {
  const setProjects = useProjectStore((s) => s.setProjects);
  useEffect(() => {
    loadRecentProjects()
      .then(setProjects)
      .catch((error: unknown) => logger.error("Failed to load recent projects", error));
  }, [setProjects]);
}

function useActiveProjectEffects(project: UiProject | null) {
  const path = project?.path ?? "";
  const name = project?.name ?? null;
  useEffect(() => {
    if (!path) return;
    watchProjectConfig(path).catch((error: unknown) => logger.error("Failed to start config watcher", error));
  }, [path]);
  useEffect(() => {
    setWindowTitle(name === null ? "Tollbrook" : `Tollbrook - ${name}`).catch(() => {});
  }, [name]);
}

// A removed project whose tab was open leaves the list once that tab has closed.
function useRemovalAfterClose() {
  const [pendingRemoval, setPendingRemoval] = useState<string | null>(null);
  const openTabs = useProjectStore((s) => s.openTabs);
  const removeProject = useProjectStore((s) => s.removeProject);
  const requestCloseTab = useProjectStore((s) => s.requestCloseTab);
  useEffect(() => {
    if (pendingRemoval && !openTabs.includes(pendingRemoval)) {
      removeProject(pendingRemoval);
      setPendingRemoval(null);
    }
  }, [pendingRemoval, openTabs, removeProject]);
  return (id: string) => {
    setPendingRemoval(id);
    requestCloseTab(id);
  };
}

export function DashboardShell({ children }: { children: ReactNode }) {
  const [pickerOpen, setPickerOpen] = useState(false);
  const projects = useProjectStore((s) => s.projects);
  const openTabs = useProjectStore((s) => s.openTabs);
  const activeId = useProjectStore((s) => s.activeProjectId);
  const activeProject = useProjectStore(selectActiveProject);
  const requestCloseTab = useProjectStore((s) => s.requestCloseTab);
  const removeActiveProject = useRemovalAfterClose();

  useRecentProjectsAtStart();
  useActiveProjectEffects(activeProject);
  useShellShortcuts(() => setPickerOpen(true));

  const selectProject = (project: UiProject) => {
    const store = useProjectStore.getState();
    store.addProject(project);
    // The store may have followed the folder to a new id; use what it now holds.
    const current = useProjectStore.getState();
    const active = current.activeProjectId;
    if (active !== null && isHomeTab(active) && !current.openTabs.includes(project.id)) {
      current.closeTab(active);
    }
    useProjectStore.getState().openTab(project.id);
    setPickerOpen(false);
  };

  const picker = (
    <ProjectPicker
      isOpen={pickerOpen}
      onClose={() => setPickerOpen(false)}
      onProjectSelect={selectProject}
      onCloseProject={() => {
        if (activeId !== null) requestCloseTab(activeId);
      }}
      onRemoveActiveProject={removeActiveProject}
      activeTabId={activeId}
    />
  );
  const welcome = (
    <WelcomeScreen onOpenProject={() => setPickerOpen(true)} projects={projects} onSelectProject={selectProject} />
  );

  if (openTabs.length === 0) {
    return (
      <div className="flex h-full flex-col">
        {welcome}
        {picker}
      </div>
    );
  }

  return (
    <div className="flex h-full flex-col">
      <ProjectTabBar />
      {activeProject ? (
        <div className="flex min-h-0 flex-1">
          <Sidebar />
          <div className="flex min-w-0 flex-1 flex-col">
            <DevServerBar />
            <main className="min-h-0 flex-1 overflow-auto">
              <ErrorBoundary>{children}</ErrorBoundary>
            </main>
          </div>
        </div>
      ) : (
        welcome
      )}
      {picker}
    </div>
  );
}
