import { useEffect } from "react";
import { getWranglerStatus } from "../../lib/commands";
import { useProjectStore } from "../../stores/projectStore";
import { keepStartError } from "./records";

export const POLL_INTERVAL_MS = 1000;

// While the active project's server starts (running, not ready), ask for its
// status every second until it answers ready.
export function useStatusPolling(projectPath: string | null, running: boolean, ready: boolean) {
  const updateStatus = useProjectStore((s) => s.updateWranglerStatus);
  useEffect(() => {
    if (!projectPath || !running || ready) return;
    let live = true;
    const timer = setInterval(() => {
      getWranglerStatus(projectPath)
        .then((status) => {
          if (!live) return;
          updateStatus(projectPath, status);
          if (status.ready) clearInterval(timer);
        })
        .catch((error: unknown) => console.error("Failed to poll status:", error));
    }, POLL_INTERVAL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [projectPath, running, ready, updateStatus]);
}

// A tab that becomes active learns its server's state once, so a server
// adopted at start-up or left running shows as running.
export function useStatusOnActivation(projectPath: string | null) {
  const updateStatus = useProjectStore((s) => s.updateWranglerStatus);
  useEffect(() => {
    if (!projectPath) return;
    let live = true;
    getWranglerStatus(projectPath)
      .then((status) => {
        if (!live) return;
        updateStatus(projectPath, keepStartError(useProjectStore.getState().wranglerStatuses[projectPath], status));
      })
      .catch((error: unknown) => console.error("Failed to poll status:", error));
    return () => {
      live = false;
    };
  }, [projectPath, updateStatus]);
}
