import { RefreshCw, Skull } from "lucide-react";
import { useState } from "react";
import type { ReactNode } from "react";
import type { PortConflictInfo, ServerMode } from "../../lib/types";
import { Button } from "../ui/Button";
import { Modal } from "../ui/Modal";
import { Spinner } from "../ui/Spinner";
import { killAndStart, startOnAlternativePort } from "./startServer";
import type { ResolveOutcome } from "./startServer";

export interface PortConflictDialogProps {
  isOpen: boolean;
  onClose: () => void;
  conflict: PortConflictInfo | null;
  projectPath: string;
  // The mode the user chose for the start that met the conflict.
  mode: ServerMode;
  onSuccess: (port: number) => void;
}

export function ownerText(conflict: PortConflictInfo): string {
  if (conflict.processName) {
    const pid = conflict.pid !== null ? ` (PID: ${conflict.pid})` : "";
    return `Process ${conflict.processName}${pid} is using this port.`;
  }
  if (conflict.pid !== null) return `Process with PID ${conflict.pid} is using this port.`;
  return "Another process is using this port.";
}

type Action = "kill" | "alternative";

function ActionButton(props: {
  onClick: () => void;
  disabled: boolean;
  busy: boolean;
  icon: ReactNode;
  title: string;
  line: string;
}) {
  return (
    <button
      type="button"
      disabled={props.disabled}
      onClick={props.onClick}
      className="flex w-full items-center gap-3 rounded-lg border border-gray-200 p-3 text-left hover:bg-gray-50 disabled:opacity-50"
    >
      {props.busy ? <Spinner className="h-5 w-5" /> : props.icon}
      <span>
        <span className="block text-sm font-semibold">{props.title}</span>
        <span className="block text-xs text-gray-500">{props.line}</span>
      </span>
    </button>
  );
}

export function PortConflictDialog({ isOpen, onClose, conflict, projectPath, mode, onSuccess }: PortConflictDialogProps) {
  const [running, setRunning] = useState<Action | null>(null);
  const [error, setError] = useState<string | null>(null);
  if (!conflict) return null;

  const run = async (action: Action) => {
    setRunning(action);
    setError(null);
    let outcome: ResolveOutcome;
    try {
      outcome =
        action === "kill"
          ? await killAndStart(projectPath, conflict, mode)
          : await startOnAlternativePort(projectPath, mode);
    } finally {
      setRunning(null);
    }
    if (outcome.ok) {
      onSuccess(outcome.port);
      onClose();
    } else {
      setError(outcome.message);
    }
  };

  const cancel = () => {
    setError(null);
    onClose();
  };

  return (
    <Modal isOpen={isOpen} onClose={running ? () => {} : cancel} title="Port In Use" maxWidth="sm" zIndex={60}>
      <div className="flex flex-col gap-3">
        <div className="rounded-md bg-coral-light p-3 text-sm">
          <p className="font-semibold text-coral-dark">Port {conflict.port} is already in use</p>
          <p className="mt-1 text-gray-700">{ownerText(conflict)}</p>
        </div>
        <p className="text-sm font-medium">Choose an action:</p>
        <ActionButton
          onClick={() => void run("kill")}
          disabled={running !== null}
          busy={running === "kill"}
          icon={<Skull className="h-5 w-5 text-coral" />}
          title="Kill & Start"
          line={`Terminate the existing process and start on port ${conflict.port}`}
        />
        <ActionButton
          onClick={() => void run("alternative")}
          disabled={running !== null}
          busy={running === "alternative"}
          icon={<RefreshCw className="h-5 w-5 text-lavender-dark" />}
          title="Use Alternative Port"
          line="Start on the next available port instead"
        />
        {error && (
          <p role="alert" className="text-sm text-red-600">
            {error}
          </p>
        )}
        <div className="flex justify-end">
          <Button variant="outline" size="sm" disabled={running !== null} onClick={cancel}>
            Cancel
          </Button>
        </div>
      </div>
    </Modal>
  );
}
