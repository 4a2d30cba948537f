// Renders one view the way the shell does, under a fresh query client, with
// the active project's server in the given state.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, createElement } from "react";
import type { ComponentType } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { vi } from "vitest";
import type { WranglerStatus } from "../../lib/types";
import { normalizeProject } from "../../stores/normalize";
import { useProjectStore } from "../../stores/projectStore";
import type { ViewProps } from "../types";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export const liveStatus: WranglerStatus = {
  running: true, port: 8790, pid: 1, ready: true, external: false,
  mode: "managed", error: null, ip: null, local_protocol: null,
};

export function setServer(path: string, status: WranglerStatus) {
  act(() => useProjectStore.getState().updateWranglerStatus(path, status));
}

export function renderView(View: ComponentType<ViewProps>, bindings: object = {}) {
  const project = normalizeProject({ id: "p", name: "p", path: "/p", bindings });
  useProjectStore.setState({ projects: [project], openTabs: ["p"], activeProjectId: "p", wranglerStatuses: {} });
  setServer(project.path, liveStatus);
  const host = document.createElement("div");
  document.body.append(host);
  const client = new QueryClient();
  const root: Root = createRoot(host);
  act(() => root.render(createElement(QueryClientProvider, { client }, createElement(View, { project, view: { path: "/", title: "", component: View } }))));
  return {
    host,
    text: () => host.textContent ?? "",
    unmount: () => {
      act(() => root.unmount());
      host.remove();
    },
  };
}

// Lets pending promises and the renders they cause settle.
export async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  // Queries resolve over several turns; let them finish.
  for (let i = 0; i < 3; i++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
  }
}

// Waits, in real time, until the view shows `text` (some renders after a
// query settles need the real event loop).
export async function waitForText(view: { text: () => string }, text: string, timeoutMs = 2000) {
  const until = Date.now() + timeoutMs;
  while (!view.text().includes(text)) {
    if (Date.now() > until) throw new Error(`"${text}" did not appear in: ${view.text()}`);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 10));
    });
  }
}
