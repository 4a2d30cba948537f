import { useState } from "react";
import type { ConsoleLog, PortConflictInfo, ServerMode } from "../../lib/types";
import { useProjectStore } from "../../stores/projectStore";
import { useToast } from "../toast/toastContext";
import { conflictStartRecord, startFailedRecord } from "./records";
import { startDevServer, startFailureOutput } from "./startServer";

export interface StartFailure {
  error: string;
  logs: ConsoleLog[];
}

// The start shared by the dev-server bar and the gate: the start dialog, the
// busy flag, the port conflict, the chosen mode and the failure of the last
// start with its output (a toast when it printed nothing).
export function useServerStart(projectPath: string) {
  const [dialogOpen, setDialogOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [conflict, setConflict] = useState<PortConflictInfo | null>(null);
  const [failure, setFailure] = useState<StartFailure | null>(null);
  const { showToast } = useToast();
  const [mode, setMode] = useState<ServerMode>("managed");
  const updateStatus = useProjectStore((s) => s.updateWranglerStatus);
  const showStarted = useProjectStore((s) => s.showServerStartedModal);

  const start = async (chosen: ServerMode) => {
    setBusy(true);
    setMode(chosen);
    try {
      const outcome = await startDevServer(projectPath, chosen);
      if (outcome.kind === "conflict") {
        setConflict(outcome.conflict);
        return;
      }
      if (outcome.kind === "started") {
        updateStatus(projectPath, outcome.status);
        setDialogOpen(false);
        if (outcome.status.port !== null && outcome.status.port !== undefined) showStarted(outcome.status.port);
        return;
      }
      updateStatus(projectPath, startFailedRecord(chosen, outcome.error));
      const logs = await startFailureOutput(projectPath);
      if (logs.length > 0) setFailure({ error: outcome.error, logs });
      else showToast("error", `Failed to start dev server: ${outcome.error}`);
      setDialogOpen(false);
    } finally {
      setBusy(false);
    }
  };

  // The port the conflict dialog started on, in the mode that met the conflict.
  const resolved = (port: number, resolvedMode: string = mode) => {
    updateStatus(projectPath, conflictStartRecord(port, resolvedMode));
    setDialogOpen(false);
    showStarted(port);
  };

  return {
    dialogOpen,
    openDialog: () => setDialogOpen(true),
    closeDialog: () => setDialogOpen(false),
    busy,
    conflict,
    clearConflict: () => setConflict(null),
    showConflict: (next: PortConflictInfo, conflictMode: ServerMode) => {
      setMode(conflictMode);
      setConflict(next);
    },
    mode,
    start,
    resolved,
    failure,
    clearFailure: () => setFailure(null),
  };
}
