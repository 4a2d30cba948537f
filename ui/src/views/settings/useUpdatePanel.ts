import { useQuery } from "@tanstack/react-query";
import { useReducer, useRef } from "react";
import { stopAllWrangler } from "../../lib/commands";
import { loadPerMount, queryKeys } from "../../lib/queryKeys";
import { appVersion, checkForUpdate, downloadAndInstallUpdate, restartApp } from "../../lib/shellServices";
import { initialPanelState, panelReducer, runCheck, runInstall, runRestart } from "./updatePanel";
import type { DownloadEvent, FoundUpdate, PanelState, UpdaterPort } from "./updatePanel";

const shellPort: UpdaterPort = {
  check: () => checkForUpdate<FoundUpdate>(),
  downloadAndInstall: (update, onEvent) => downloadAndInstallUpdate<DownloadEvent>(update.rid, onEvent),
  stopAllServers: stopAllWrangler,
  restart: restartApp,
  reload: () => window.location.reload(),
  later: (run, ms) => void setTimeout(run, ms),
};

export interface UpdatePanel {
  version: string;
  state: PanelState;
  check: () => void;
  install: () => void;
  restart: () => void;
}

// One frame's panel state; it lives as long as the component that holds it.
export function useUpdatePanel(): UpdatePanel {
  const [state, dispatch] = useReducer(panelReducer, initialPanelState);
  const pending = useRef(state.pendingUpdate);
  pending.current = state.pendingUpdate;
  const { data: version } = useQuery({
    queryKey: queryKeys.appVersion,
    queryFn: () => appVersion().catch(() => "0.0.0"),
    ...loadPerMount,
  });
  return {
    version: version ?? "...",
    state,
    check: () => void runCheck(shellPort, dispatch),
    install: () => void runInstall(shellPort, pending.current, dispatch),
    restart: () => void runRestart(shellPort),
  };
}
