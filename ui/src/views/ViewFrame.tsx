import { Suspense } from "react";
import { DevServerRequiredGate } from "../components/devserver/DevServerRequiredGate";
import { isConnectMode, isUsable } from "../components/devserver/records";
import { ConnectModeNotice } from "../components/ui/ConnectModeNotice";
import { NoProjectNotice } from "../components/ui/NoProjectNotice";
import { selectActiveProject, selectActiveStatus, useProjectStore } from "../stores/projectStore";
import type { ViewDescriptor } from "./types";

// What every view shows before its own content, in this order: the
// no-project notice, the dev-server gate, the connect-mode notice.
export function ViewFrame({ view }: { view: ViewDescriptor }) {
  const project = useProjectStore(selectActiveProject);
  const status = useProjectStore(selectActiveStatus);
  if (!project) return <NoProjectNotice phrase={view.noProjectPhrase ?? `view ${view.title}`} />;
  const server = view.server;
  if (server && !isUsable(status)) return <DevServerRequiredGate phrase={server.gatePhrase} />;
  if (server?.connectModeExplanation && isConnectMode(status)) {
    return <ConnectModeNotice explanation={server.connectModeExplanation} />;
  }
  const View = view.component;
  return (
    <Suspense fallback={null}>
      <View view={view} project={project} />
    </Suspense>
  );
}
