import { Play, ServerOff } from "lucide-react";
import { selectActiveProject, useProjectStore } from "../../stores/projectStore";
import { useToast } from "../toast/toastContext";
import { Button } from "../ui/Button";
import { Spinner } from "../ui/Spinner";
import { ServerStartDialogs } from "./ServerStartDialogs";
import { useServerStart } from "./useServerStart";

export function DevServerRequiredGate({ phrase }: { phrase: string }) {
  const project = useProjectStore(selectActiveProject);
  const { showToast } = useToast();
  const projectPath = project?.path ?? "";
  const server = useServerStart(projectPath, (error) => {
    showToast("error", `Failed to start: ${error}`);
  });
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center">
      <ServerOff className="h-10 w-10 text-gray-400" />
      <h3 className="text-lg font-semibold">Dev Server Required</h3>
      <p className="text-sm text-gray-500">
        Start the development server to access <em>{phrase}</em>
      </p>
      <Button className="bg-green-700 hover:bg-green-800" disabled={server.busy} onClick={server.openDialog}>
        {server.busy ? (
          <>
            <Spinner /> Starting...
          </>
        ) : (
          <>
            <Play className="h-4 w-4" /> Start Server
          </>
        )}
      </Button>
      <ServerStartDialogs server={server} projectPath={projectPath} />
    </div>
  );
}
