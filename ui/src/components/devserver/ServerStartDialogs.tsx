import { PortConflictDialog } from "./PortConflictDialog";
import { StartFailureDialog } from "./StartFailureDialog";
import { StartServerDialog } from "./StartServerDialog";
import type { useServerStart } from "./useServerStart";

// The start dialog, its port-conflict dialog and the failure dialog, as the
// bar and the gate host them.
export function ServerStartDialogs({
  server,
  projectPath,
}: {
  server: ReturnType<typeof useServerStart>;
  projectPath: string;
}) {
  return (
    <>
      <StartServerDialog
        isOpen={server.dialogOpen}
        onClose={server.closeDialog}
        onStart={(mode) => void server.start(mode)}
        loading={server.busy}
      />
      <PortConflictDialog
        isOpen={server.conflict !== null}
        onClose={server.clearConflict}
        conflict={server.conflict}
        projectPath={projectPath}
        mode={server.mode}
        onSuccess={(port) => server.resolved(port)}
      />
      <StartFailureDialog
        isOpen={server.failure !== null}
        onClose={server.clearFailure}
        error={server.failure?.error ?? ""}
        logs={server.failure?.logs ?? []}
        onRetry={() => {
          server.clearFailure();
          server.openDialog();
        }}
      />
    </>
  );
}
