// Tab bookkeeping as pure functions over the ordered tab ids and the active id.

export const HOME_TAB_PREFIX = "__home__";

export const isHomeTab = (id: string): boolean => id.startsWith(HOME_TAB_PREFIX);

export const newHomeTabId = (nowMs: number = Date.now()): string => `${HOME_TAB_PREFIX}${nowMs}`;

export interface TabState {
  openTabs: string[];
  activeProjectId: string | null;
}

export function closeTabIn(state: TabState, id: string): TabState {
  const at = state.openTabs.indexOf(id);
  if (at < 0) return { openTabs: state.openTabs, activeProjectId: state.activeProjectId };
  const openTabs = state.openTabs.filter((tab) => tab !== id);
  if (state.activeProjectId !== id) return { openTabs, activeProjectId: state.activeProjectId };
  // The former right neighbour now stands at the closed position.
  const activeProjectId = openTabs[Math.min(at, openTabs.length - 1)] ?? null;
  return { openTabs, activeProjectId };
}

function step(state: TabState, delta: 1 | -1): string | null {
  const { openTabs, activeProjectId } = state;
  if (openTabs.length <= 1) return activeProjectId;
  const at = activeProjectId === null ? -1 : openTabs.indexOf(activeProjectId);
  if (at < 0) return (delta === 1 ? openTabs[0] : openTabs[openTabs.length - 1]) ?? null;
  const next = (at + delta + openTabs.length) % openTabs.length;
  return openTabs[next] ?? null;
}

export const nextTabId = (state: TabState): string | null => step(state, 1);
export const prevTabId = (state: TabState): string | null => step(state, -1);

// Renames tab ids (a project the backend now knows under another id).
export function renameTabs(state: TabState, renames: Map<string, string>): TabState {
  if (renames.size === 0) return { openTabs: state.openTabs, activeProjectId: state.activeProjectId };
  const rename = (id: string) => renames.get(id) ?? id;
  const openTabs: string[] = [];
  for (const id of state.openTabs.map(rename)) if (!openTabs.includes(id)) openTabs.push(id);
  const active = state.activeProjectId === null ? null : rename(state.activeProjectId);
  return { openTabs, activeProjectId: active };
}
