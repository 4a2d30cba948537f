import { useEffect, useState } from "react";
import type { ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { removeProject as removeProjectCommand, watchProjectConfig } from "../../lib/commands";
import { getErrorMessage } from "../../lib/errors";
import { queryKeys } from "../../lib/queryKeys";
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
import { TabCloseConfirm } from "./TabCloseConfirm";
import { useShellShortcuts } from "./useShellShortcuts";
import { useToast } from "../toast/toastContext";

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

// Removing a project that is open or serving goes through its tab's close
// request, so a running server is confirmed and stopped first; the project is
// removed once that is done, and not at all when the user cancels.
function useRemovalAfterClose() {
  const [pending, setPending] = useState<UiProject | null>(null);
  const openTabs = useProjectStore((s) => s.openTabs);
  const pendingCloseTabId = useProjectStore((s) => s.pendingCloseTabId);
  const statuses = useProjectStore((s) => s.wranglerStatuses);
  const removeFromStore = useProjectStore((s) => s.removeProject);
  const requestCloseTab = useProjectStore((s) => s.requestCloseTab);
  const queryClient = useQueryClient();
  const { showToast } = useToast();
  useEffect(() => {
    if (!pending || pendingCloseTabId === pending.id) return;
    setPending(null);
    if (openTabs.includes(pending.id) || statuses[pending.path]?.running) return;
    removeProjectCommand(pending.id)
      .then(() => {
        queryClient.setQueryData<UiProject[]>(queryKeys.recentProjects, (list) =>
          list?.filter((p) => p.id !== pending.id),
        );
        removeFromStore(pending.id);
        logger.info("Project removed", pending.id);
      })
      .catch((failure: unknown) => {
        showToast("error", getErrorMessage(failure));
        logger.error("Failed to remove project", failure);
      });
  }, [pending, pendingCloseTabId, openTabs, statuses, removeFromStore, queryClient, showToast]);
  return (project: UiProject) => {
    setPending(project);
    requestCloseTab(project.id);
  };
}

export function DashboardShell({ children }: { children: ReactNode }) {
  const [pickerOpen, setPickerOpen] = useState(false);
  const projects = useProjectStore((s) => s.projects);
  const openTabs = useProjectStore((s) => s.openTabs);
  const activeId = useProjectStore((s) => s.activeProjectId);
  const activeProject = useProjectStore(selectActiveProject);
  const requestCloseTab = useProjectStore((s) => s.requestCloseTab);
  const removeOpenProject = useRemovalAfterClose();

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
      onRemoveOpenProject={removeOpenProject}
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
        <TabCloseConfirm />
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
      <TabCloseConfirm />
    </div>
  );
}
