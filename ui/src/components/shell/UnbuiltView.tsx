import { Construction } from "lucide-react";
import { selectActiveProject, selectActiveStatus, useProjectStore } from "../../stores/projectStore";
import { DevServerRequiredGate } from "../devserver/DevServerRequiredGate";
import { isConnectMode, isUsable } from "../devserver/records";
import { CONNECT_MODE_EXPLANATIONS, GATE_PHRASES } from "../devserver/viewPhrases";
import { ConnectModeNotice } from "../ui/ConnectModeNotice";
import { EmptyState } from "../ui/EmptyState";
import { NoProjectNotice } from "../ui/NoProjectNotice";

// Stands in for a data view that is not part of this build yet; it already
// follows the views' order of no-project notice, dev-server gate and
// connect-mode notice.
export function UnbuiltView({ path, title }: { path: string; title: string }) {
  const project = useProjectStore(selectActiveProject);
  const status = useProjectStore(selectActiveStatus);
  const phrase = GATE_PHRASES[path];
  if (!project) return <NoProjectNotice phrase={`view ${title}`} />;
  if (phrase && !isUsable(status)) return <DevServerRequiredGate phrase={phrase} />;
  const explanation = CONNECT_MODE_EXPLANATIONS[path];
  if (explanation && isConnectMode(status)) return <ConnectModeNotice explanation={explanation} />;
  return <EmptyState icon={Construction} title={title} description="This view is not available in this build yet." />;
}
