import { useState } from "react";
import { stopWrangler } from "../../lib/commands";
import { useProjectStore } from "../../stores/projectStore";
import { stoppedRecord } from "../devserver/records";
import { ConfirmDialog } from "../ui/ConfirmDialog";

// Asks before closing a tab whose dev server runs; confirming stops it first.
export function TabCloseConfirm() {
  const pendingId = useProjectStore((s) => s.pendingCloseTabId);
  const project = useProjectStore((s) => s.projects.find((p) => p.id === s.pendingCloseTabId) ?? null);
  const closeTab = useProjectStore((s) => s.closeTab);
  const clearPending = useProjectStore((s) => s.clearPendingCloseTab);
  const updateStatus = useProjectStore((s) => s.updateWranglerStatus);
  const [busy, setBusy] = useState(false);
  if (!pendingId || !project) return null;

  const confirm = async () => {
    setBusy(true);
    try {
      await stopWrangler(project.path);
      updateStatus(project.path, stoppedRecord());
      closeTab(project.id);
    } catch (error) {
      console.error("Failed to stop server:", error);
    } finally {
      setBusy(false);
    }
  };

  return (
    <ConfirmDialog
      isOpen
      onClose={() => {
        if (!busy) clearPending();
      }}
      onConfirm={() => void confirm()}
      title="Server Running"
      description={`The dev server for "${project.name}" is still running. Stop the server and close the tab?`}
      confirmText="Stop & Close"
      cancelText="Cancel"
      variant="danger"
      loading={busy}
    />
  );
}
