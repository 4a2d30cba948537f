import { AlertTriangle, Copy, Download, ExternalLink, Info, RefreshCw, Terminal } from "lucide-react";
import { useToast } from "../../components/toast/toastContext";
import { Button } from "../../components/ui/Button";
import { IconButton } from "../../components/ui/IconButton";
import { openExternal } from "../../lib/shellServices";
import { CLOUDFLARED_DOWNLOADS } from "./types";
import { InfoNote } from "./UseCases";

const BREW = "brew install cloudflared";

export function InstallPanel({ onCheckAgain }: { onCheckAgain: () => void }) {
  const { showToast } = useToast();
  const copyCommand = async () => {
    try {
      await navigator.clipboard.writeText(BREW);
      showToast("success", "Command copied");
    } catch (error) {
      console.error("Failed to copy:", error);
    }
  };
  return (
    <div className="flex flex-col gap-4">
      <div className="flex gap-3 rounded-md border border-amber-200 bg-amber-50 p-3 text-amber-800">
        <AlertTriangle className="h-5 w-5 shrink-0" />
        <div>
          <div className="text-sm font-semibold">cloudflared not found</div>
          <p className="text-xs">Install the cloudflared CLI to create tunnels.</p>
        </div>
      </div>
      <div className="flex flex-col gap-1.5">
        <span className="text-xs font-medium text-gray-500">Homebrew (Recommended)</span>
        <div className="flex items-center gap-2 rounded-md border border-gray-200 bg-gray-50 px-3 py-2">
          <Terminal className="h-4 w-4 text-gray-500" />
          <code className="flex-1 font-mono text-sm">{BREW}</code>
          <IconButton label="Copy command" icon={Copy} className="rounded p-1 hover:bg-gray-200" onClick={() => void copyCommand()} />
        </div>
      </div>
      <div className="flex flex-col gap-1.5">
        <span className="text-xs font-medium text-gray-500">Direct Download</span>
        <div className="flex flex-col items-start gap-1 rounded-md border border-gray-200 px-3 py-2">
          <p className="text-sm text-gray-600">Download the binary directly from Cloudflare.</p>
          <Button variant="link" size="sm" className="px-0" onClick={() => void openExternal(CLOUDFLARED_DOWNLOADS)}>
            <Download className="h-3.5 w-3.5" />
            Download from Cloudflare
            <ExternalLink className="h-3.5 w-3.5" />
          </Button>
        </div>
      </div>
      <div className="flex items-center justify-between gap-2 rounded-md border border-gray-200 px-3 py-2">
        <p className="text-sm text-gray-600">After installing, click to detect it.</p>
        <Button variant="outline" size="sm" onClick={onCheckAgain}>
          <RefreshCw className="h-3.5 w-3.5" />
          Check Again
        </Button>
      </div>
      <InfoNote>
        <Info className="h-4 w-4 shrink-0" />
        <span>
          This feature uses Cloudflare's free "Quick Tunnels". Each tunnel creates a temporary public URL. No Cloudflare
          account required. Tunnels are provided by Cloudflare, not Tollbrook.
        </span>
      </InfoNote>
    </div>
  );
}
