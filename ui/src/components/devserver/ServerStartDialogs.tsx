import { PortConflictDialog } from "./PortConflictDialog";
import { StartServerDialog } from "./StartServerDialog";
import type { useServerStart } from "./useServerStart";

// The start dialog and its port-conflict dialog, as the bar and the gate host them.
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
    </>
  );
}
