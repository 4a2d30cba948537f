import { useState } from "react";
import type { PortConflictInfo, ServerMode } from "../../lib/types";
import { useProjectStore } from "../../stores/projectStore";
import { conflictStartRecord, startFailedRecord } from "./records";
import { startDevServer } from "./startServer";

// The start shared by the dev-server bar and the gate: the start dialog, the
// busy flag, the port conflict and the chosen mode. A failure is handed to
// the caller after the start-failed record is written.
export function useServerStart(projectPath: string, onFailed: (error: string) => Promise<void> | void) {
  const [dialogOpen, setDialogOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [conflict, setConflict] = useState<PortConflictInfo | null>(null);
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
      await onFailed(outcome.error);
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
  };
}
