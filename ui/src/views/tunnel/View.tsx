import { RefreshCw } from "lucide-react";
import { useToast } from "../../components/toast/toastContext";
import { Button } from "../../components/ui/Button";
import { Spinner } from "../../components/ui/Spinner";
import { cn } from "../../components/ui/cn";
import { selectActiveStatus, useProjectStore } from "../../stores/projectStore";
import type { ViewProps } from "../types";
import { InstallPanel } from "./InstallPanel";
import { TunnelPanel } from "./TunnelPanel";
import { UseCases } from "./UseCases";
import { useCloudflared, useTunnel } from "./useTunnel";

// The frame has already shown the no-project notice, the dev-server gate or
// the connect-mode notice where they apply.
export default function TunnelView({ project }: ViewProps) {
  const status = useProjectStore(selectActiveStatus);
  const installed = useCloudflared();
  const tunnel = useTunnel(project.path);
  const { showToast } = useToast();

  const checkAgain = async () => {
    const result = await installed.refetch();
    if (result.data) showToast("success", "cloudflared detected!");
    else showToast("error", "cloudflared not found");
  };

  if (installed.isFetching || installed.data === undefined) {
    return (
      <div className="flex h-full items-center justify-center">
        <Spinner className="h-6 w-6 text-gray-400" />
      </div>
    );
  }
  const record = tunnel.record;
  const connected = record?.running === true && !!record.public_url;
  return (
    <div className="flex h-full flex-col">
      <header className="flex items-center gap-2 border-b border-gray-200 px-6 py-3 text-sm">
        <span className="font-semibold">Tunnel</span>
        {installed.data && connected && (
          <>
            <span className="text-gray-400">/</span>
            <span>Connected</span>
          </>
        )}
        {installed.data && record?.running && (
          <Button
            variant="outline"
            size="sm"
            className="ml-auto"
            disabled={tunnel.refreshing}
            onClick={() => void tunnel.refresh()}
          >
            <RefreshCw className={cn("h-3.5 w-3.5", tunnel.refreshing && "animate-spin")} />
            Refresh
          </Button>
        )}
      </header>
      <div className="grid flex-1 grid-cols-1 gap-6 overflow-auto p-6 md:grid-cols-[minmax(0,1fr)_280px]">
        <div className="max-w-xl">
          {installed.data ? (
            <TunnelPanel
              record={record}
              port={status?.port}
              busy={tunnel.busy}
              onStart={() => void tunnel.start()}
              onStop={() => void tunnel.stop()}
            />
          ) : (
            <InstallPanel onCheckAgain={() => void checkAgain()} />
          )}
        </div>
        <UseCases />
      </div>
    </div>
  );
}
