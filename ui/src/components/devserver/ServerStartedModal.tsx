import { Check, CheckCircle2, Copy, ExternalLink } from "lucide-react";
import { useCopied } from "../../hooks/useCopied";
import { openExternal } from "../../lib/shellServices";
import { useProjectStore } from "../../stores/projectStore";
import { Button } from "../ui/Button";
import { Modal } from "../ui/Modal";

export function ServerStartedModal() {
  const port = useProjectStore((s) => s.serverStartedPort);
  const hide = useProjectStore((s) => s.hideServerStartedModal);
  const { copied, copy } = useCopied();
  const address = `http://localhost:${port ?? ""}`;
  return (
    <Modal isOpen={port !== null} onClose={hide} title="" maxWidth="sm">
      <div className="flex flex-col items-center gap-3 text-center">
        <CheckCircle2 className="h-10 w-10 text-green-600" />
        <h2 className="text-lg font-semibold">Server Running</h2>
        <p className="text-sm text-gray-600">Your dev server is ready at</p>
        <button
          type="button"
          className="flex items-center gap-2 rounded-md bg-gray-100 px-3 py-1.5 font-mono text-sm hover:bg-gray-200"
          onClick={() => void copy(address)}
        >
          {address}
          {copied ? <Check className="h-4 w-4 text-green-600" /> : <Copy className="h-4 w-4" />}
        </button>
        <div className="mt-2 flex gap-2">
          <Button
            size="sm"
            onClick={() =>
              openExternal(address).catch((error: unknown) => console.error("Failed to open browser:", error))
            }
          >
            <ExternalLink className="h-4 w-4" /> Open in Browser
          </Button>
          <Button size="sm" variant="outline" onClick={hide}>
            Close
          </Button>
        </div>
      </div>
    </Modal>
  );
}
