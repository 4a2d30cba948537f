import { AlertCircle, Play, Workflow } from "lucide-react";
import { Badge } from "../../components/ui/Badge";
import { Button } from "../../components/ui/Button";
import { Dialog, DialogClose, DialogContent, DialogTitle } from "../../components/ui/Dialog";
import { Spinner } from "../../components/ui/Spinner";
import { cn } from "../../components/ui/cn";
import type { WorkflowBinding } from "../../stores/projectTypes";

export function CreateInstanceDialog({
  open,
  onClose,
  workflow,
  payload,
  onPayloadChange,
  error,
  creating,
  onCreate,
}: {
  open: boolean;
  onClose: () => void;
  workflow: WorkflowBinding;
  payload: string;
  onPayloadChange: (text: string) => void;
  error: string | null;
  creating: boolean;
  onCreate: () => void;
}) {
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="max-w-md" aria-label="Create Instance">
        <DialogClose onClick={onClose} />
        <div className="mb-4 flex items-center gap-3">
          <Workflow className="h-5 w-5 text-coral" />
          <div>
            <DialogTitle>Create Instance</DialogTitle>
            <p className="text-xs text-gray-500">Start a new workflow execution</p>
          </div>
        </div>
        <div className="mb-4 flex items-center justify-between rounded-md border border-gray-200 px-3 py-2">
          <div>
            <div className="text-xs text-gray-500">Workflow</div>
            <div className="text-sm font-medium">{workflow.binding}</div>
          </div>
          <Badge variant="secondary">{workflow.className}</Badge>
        </div>
        <div className="mb-1 flex items-center justify-between text-sm font-medium">
          <label htmlFor="workflow-payload">Payload</label>
          <span className="rounded bg-gray-100 px-1.5 text-[10px] text-gray-500">JSON</span>
        </div>
        <textarea
          id="workflow-payload"
          rows={10}
          placeholder='{"key": "value"}'
          spellCheck={false}
          autoComplete="off"
          autoCapitalize="off"
          autoCorrect="off"
          value={payload}
          onChange={(event) => onPayloadChange(event.target.value)}
          className={cn(
            "w-full rounded-md border p-2 font-mono text-xs",
            error ? "border-red-500 text-red-600" : "border-gray-200",
          )}
        />
        {error && (
          <div className="mt-1 flex items-center gap-1 text-xs text-red-600">
            <AlertCircle className="h-3.5 w-3.5" /> {error}
          </div>
        )}
        <div className="mt-4 flex justify-end gap-2">
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={creating} onClick={onCreate}>
            {creating ? <Spinner className="h-4 w-4" /> : <Play className="h-4 w-4" />} Create Instance
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
