import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { addProject as addProjectCommand, getRecentProjects, watchProjectConfig } from "../lib/commands";
import { failureText } from "../lib/errors";
import type { WranglerStatus } from "../lib/types";
import { normalizeProject } from "./normalize";
import { persistedProjectsState, restoreProjects } from "./persistence";
import type { PersistedProjects } from "./persistence";
import type { UiProject } from "./projectTypes";
import { closeTabIn, isHomeTab, newHomeTabId, nextTabId, prevTabId, renameTabs } from "./tabs";

export type RefreshOutcome = { ok: true } | { ok: false; error: string };

export interface ProjectState {
  projects: UiProject[];
  openTabs: string[];
  activeProjectId: string | null;
  pendingCloseTabId: string | null;
  wranglerStatuses: Record<string, WranglerStatus>;
  serverStartedPort: number | null;
  // The reading error of each project whose configuration failed its last
  // refresh, until it reads again.
  configErrors: Record<string, string>;

  setProjects: (projects: UiProject[]) => void;
  addProject: (project: UiProject) => void;
  removeProject: (id: string) => void;
  openTab: (id: string) => void;
  switchToTab: (id: string) => void;
  openHomeTab: () => void;
  closeTab: (id: string) => void;
  requestCloseTab: (id: string) => void;
  clearPendingCloseTab: () => void;
  switchToNextTab: () => void;
  switchToPrevTab: () => void;
  updateWranglerStatus: (projectPath: string, status: WranglerStatus) => void;
  refreshActiveProject: () => Promise<RefreshOutcome>;
  showServerStartedModal: (port: number) => void;
  hideServerStartedModal: () => void;
  getActiveProject: () => UiProject | null;
}

function watchConfig(projects: UiProject[], id: string) {
  const project = projects.find((p) => p.id === id);
  if (!project) return;
  watchProjectConfig(project.path).catch((error: unknown) => {
    console.error("Failed to start config watcher:", error);
  });
}

// Ids of listed projects whose folder the incoming records now know under another id.
function idRenames(previous: UiProject[], incoming: UiProject[]): Map<string, string> {
  const byPath = new Map(incoming.map((p) => [p.path, p.id]));
  const renames = new Map<string, string>();
  for (const p of previous) {
    const id = byPath.get(p.path);
    if (id !== undefined && id !== p.id) renames.set(p.id, id);
  }
  return renames;
}

export const useProjectStore = create<ProjectState>()(
  persist<ProjectState, [], [], PersistedProjects>(
    (set, get) => ({
      projects: [],
      openTabs: [],
      activeProjectId: null,
      pendingCloseTabId: null,
      wranglerStatuses: {},
      serverStartedPort: null,
      configErrors: {},

      setProjects: (projects) =>
        set((state) => ({
          projects,
          ...renameTabs(state, idRenames(state.projects, projects)),
        })),

      addProject: (project) =>
        set((state) => {
          const renames = idRenames(state.projects, [project]);
          const others = state.projects.filter(
            (p) => p.id !== project.id && p.path !== project.path,
          );
          return { projects: [project, ...others], ...renameTabs(state, renames) };
        }),

      removeProject: (id) =>
        set((state) => ({
          projects: state.projects.filter((p) => p.id !== id),
          activeProjectId: state.activeProjectId === id ? null : state.activeProjectId,
        })),

      openTab: (id) => {
        set((state) => ({
          openTabs: state.openTabs.includes(id) ? state.openTabs : [...state.openTabs, id],
          activeProjectId: id,
        }));
        watchConfig(get().projects, id);
      },

      switchToTab: (id) => {
        set({ activeProjectId: id });
        watchConfig(get().projects, id);
      },

      openHomeTab: () => {
        const id = newHomeTabId();
        set((state) => ({ openTabs: [...state.openTabs, id], activeProjectId: id }));
      },

      closeTab: (id) => set((state) => ({ ...closeTabIn(state, id), pendingCloseTabId: null })),

      requestCloseTab: (id) => {
        const state = get();
        if (isHomeTab(id)) return state.closeTab(id);
        const project = state.projects.find((p) => p.id === id);
        if (!project) return;
        if (state.wranglerStatuses[project.path]?.running) {
          set({ pendingCloseTabId: id });
          return;
        }
        state.closeTab(id);
      },

      clearPendingCloseTab: () => set({ pendingCloseTabId: null }),

      switchToNextTab: () => set((state) => ({ activeProjectId: nextTabId(state) })),
      switchToPrevTab: () => set((state) => ({ activeProjectId: prevTabId(state) })),

      updateWranglerStatus: (projectPath, status) =>
        set((state) => ({ wranglerStatuses: { ...state.wranglerStatuses, [projectPath]: status } })),

      refreshActiveProject: async () => {
        const active = get().getActiveProject();
        if (!active) return { ok: true };
        try {
          const fresh = normalizeProject(await addProjectCommand(active.path));
          // The backend's id wins, so later calls never name an id it no longer knows.
          set((state) => {
            const renames = new Map(fresh.id === active.id ? [] : [[active.id, fresh.id]]);
            const { [active.path]: _cleared, ...configErrors } = state.configErrors;
            return {
              projects: state.projects.map((p) => (p.id === active.id ? fresh : p)),
              ...renameTabs(state, renames),
              configErrors,
            };
          });
          return { ok: true };
        } catch (error) {
          console.error("Failed to refresh project:", error);
          const text = failureText(error);
          set((state) => ({ configErrors: { ...state.configErrors, [active.path]: text } }));
          return { ok: false, error: text };
        }
      },

      showServerStartedModal: (port) => set({ serverStartedPort: port }),
      hideServerStartedModal: () => set({ serverStartedPort: null }),

      getActiveProject: () => {
        const { projects, activeProjectId } = get();
        if (activeProjectId === null || isHomeTab(activeProjectId)) return null;
        return projects.find((p) => p.id === activeProjectId) ?? null;
      },
    }),
    {
      name: "tollbrook-projects",
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: persistedProjectsState,
      merge: (persisted, current) => {
        const stored: Record<string, unknown> =
          typeof persisted === "object" && persisted !== null ? { ...persisted } : {};
        const projects = restoreProjects(stored.projects);
        return {
          ...current,
          ...(projects ? { projects } : {}),
          ...(Array.isArray(stored.openTabs)
            ? { openTabs: stored.openTabs.filter((t): t is string => typeof t === "string") }
            : {}),
          ...(typeof stored.activeProjectId === "string" || stored.activeProjectId === null
            ? { activeProjectId: stored.activeProjectId as string | null }
            : {}),
        };
      },
    },
  ),
);

// Selectors the views subscribe to.
export const selectActiveProject = (state: ProjectState): UiProject | null => {
  const { projects, activeProjectId } = state;
  if (activeProjectId === null || isHomeTab(activeProjectId)) return null;
  return projects.find((p) => p.id === activeProjectId) ?? null;
};

export const selectActiveStatus = (state: ProjectState): WranglerStatus | undefined => {
  const project = selectActiveProject(state);
  return project ? state.wranglerStatuses[project.path] : undefined;
};

// The projects the app remembers, in the store's shape.
export const loadRecentProjects = (): Promise<UiProject[]> =>
  getRecentProjects().then((list) => list.map(normalizeProject));
