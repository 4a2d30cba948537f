import { normalizeBindings } from "./normalize";
import { isHomeTab } from "./tabs";
import type { UiProject } from "./projectTypes";

// What "tollbrook-projects" holds. Bindings stay out: they can carry
// connection strings and variable values, and are re-read from the backend.
export type PersistedProject = Omit<UiProject, "bindings">;

export interface PersistedProjects {
  projects: PersistedProject[];
  activeProjectId: string | null;
  openTabs: string[];
}

export function persistedProjectsState(state: {
  projects: UiProject[];
  activeProjectId: string | null;
  openTabs: string[];
}): PersistedProjects {
  const openTabs = state.openTabs.filter((id) => !isHomeTab(id));
  const active = state.activeProjectId;
  const activeProjectId =
    active !== null && isHomeTab(active) ? (openTabs[openTabs.length - 1] ?? null) : active;
  const projects = state.projects.map(({ id, name, path, lastOpened, configMissing }) => ({
    id,
    name,
    path,
    lastOpened,
    configMissing,
  }));
  return { projects, activeProjectId, openTabs };
}

// Restored projects get empty bindings until the backend's list arrives.
export function restoreProjects(value: unknown): UiProject[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value
    .filter((entry): entry is Record<string, unknown> => typeof entry === "object" && entry !== null)
    .map((entry) => ({
      id: String(entry.id ?? ""),
      name: String(entry.name ?? ""),
      path: String(entry.path ?? ""),
      lastOpened: typeof entry.lastOpened === "string" ? entry.lastOpened : new Date().toISOString(),
      configMissing: entry.configMissing === true,
      bindings: normalizeBindings(undefined),
    }));
}
