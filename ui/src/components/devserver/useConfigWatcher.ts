import { useEffect, useRef, useState } from "react";
import { listenToEvent } from "../../lib/shellServices";
import type { ConfigChangedPayload } from "../../lib/types";
import { selectActiveProject, useProjectStore } from "../../stores/projectStore";
import { CONFIG_EVENT_GAP_MS, acceptConfigEvent } from "./configEvents";

export function useConfigWatcher() {
  const project = useProjectStore(selectActiveProject);
  const projectPath = project?.path ?? null;
  const isRunning = useProjectStore((s) =>
    projectPath ? s.wranglerStatuses[projectPath]?.running === true : false,
  );
  const refreshActiveProject = useProjectStore((s) => s.refreshActiveProject);
  const [pendingChange, setPendingChange] = useState<ConfigChangedPayload | null>(null);
  const lastAccepted = useRef<number | null>(null);
  const refreshing = useRef(false);
  // A change that came during a refresh or too soon after the last one: a
  // save is often two writes (truncate, then the text), and the last one
  // must be read, so it is refreshed once the refresh or the gap is over.
  const missed = useRef(false);
  const trailing = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let live = true;

    const refresh = () => {
      if (refreshing.current) {
        missed.current = true;
        return;
      }
      refreshing.current = true;
      console.log("[ConfigWatcher] Silently refreshing project bindings...");
      void refreshActiveProject()
        .then((outcome) => {
          if (outcome.ok) console.log("[ConfigWatcher] Project bindings refreshed");
          else console.error("[ConfigWatcher] Failed to refresh project:", outcome.error);
        })
        .finally(() => {
          refreshing.current = false;
          if (missed.current && live) {
            missed.current = false;
            refresh();
          }
        });
    };

    const onChange = (payload: ConfigChangedPayload) => {
      console.log("[ConfigWatcher] Received event:", payload);
      const now = Date.now();
      if (!acceptConfigEvent(payload, projectPath, lastAccepted.current, now)) {
        if (payload.projectPath === projectPath && !isRunning && lastAccepted.current !== null && !trailing.current) {
          trailing.current = setTimeout(() => {
            trailing.current = null;
            refresh();
          }, lastAccepted.current + CONFIG_EVENT_GAP_MS - now);
        }
        return;
      }
      lastAccepted.current = now;
      console.log("[ConfigWatcher] Config changed:", payload, { isRunning });
      if (isRunning) {
        setPendingChange((current) => current ?? payload);
        return;
      }
      refresh();
    };

    console.log("[ConfigWatcher] Setting up listener for wrangler-config-changed...");
    listenToEvent<ConfigChangedPayload>("wrangler-config-changed", onChange)
      .then((stop) => {
        if (!live) {
          stop();
          return;
        }
        unlisten = stop;
        console.log("[ConfigWatcher] Successfully listening for config changes");
      })
      .catch((error: unknown) => console.error("[ConfigWatcher] Failed to set up listener:", error));

    return () => {
      live = false;
      if (trailing.current) clearTimeout(trailing.current);
      trailing.current = null;
      if (unlisten) {
        unlisten();
        console.log("[ConfigWatcher] Stopped listening for config changes");
      }
    };
  }, [projectPath, isRunning, pendingChange, refreshActiveProject]);

  return { pendingChange, clearPendingChange: () => setPendingChange(null), isRunning };
}
