import { useCopied } from "../../hooks/useCopied";
import { stripAnsi } from "../../lib/ansi";
import { formatClockTime } from "../../lib/format";
import type { ConsoleLog } from "../../lib/types";
import { AnsiText } from "../ui/AnsiText";
import { Button } from "../ui/Button";
import { Modal } from "../ui/Modal";
import { cn } from "../ui/cn";

export interface StartFailureDialogProps {
  isOpen: boolean;
  onClose: () => void;
  error: string;
  // As the backend returns them: newest first.
  logs: ConsoleLog[];
  onRetry: () => void;
}

const levelColour: Record<string, string> = {
  info: "text-lavender-dark",
  warn: "text-amber-700",
  error: "text-red-600",
  debug: "text-gray-500",
};

export function StartFailureDialog({ isOpen, onClose, error, logs, onRetry }: StartFailureDialogProps) {
  const { copied, copy } = useCopied();
  const lines = [...logs].reverse();
  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Server Failed to Start" maxWidth="xl">
      <div className="flex flex-col gap-3">
        <div className="rounded-md border border-red-200 bg-red-50 p-3 text-sm">
          <p className="font-semibold text-red-700">Build Error</p>
          {/* The error may carry wrangler's own lines, colours included. */}
          <p
            data-testid="start-error"
            className="mt-1 max-h-48 overflow-auto whitespace-pre-wrap break-words text-red-700"
          >
            <AnsiText text={error} />
          </p>
        </div>
        <h3 className="text-sm font-semibold">Build Output</h3>
        <div data-testid="build-output" className="max-h-72 overflow-auto rounded-md bg-gray-50 p-2 font-mono text-xs">
          {lines.length === 0 && <div className="text-gray-500">This start printed no output.</div>}
          {lines.map((line) => (
            <div key={line.id} className={cn("whitespace-pre-wrap break-all", levelColour[line.level])}>
              <span className="text-gray-500">{formatClockTime(line.timestamp)}</span> <AnsiText text={line.message} />
            </div>
          ))}
        </div>
        <div className="flex justify-end gap-2">
          <Button
            variant="outline"
            size="sm"
            disabled={lines.length === 0}
            onClick={() => void copy(lines.map((line) => stripAnsi(line.message)).join("\n"))}
          >
            {copied ? "Copied" : "Copy Log"}
          </Button>
          <Button variant="outline" size="sm" onClick={onClose}>
            Close
          </Button>
          <Button size="sm" onClick={onRetry}>
            Retry
          </Button>
        </div>
      </div>
    </Modal>
  );
}
