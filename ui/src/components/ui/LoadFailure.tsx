import { AlertCircle, RotateCw } from "lucide-react";
import { capShownText, failureText } from "../../lib/errors";
import { Button } from "./Button";

// Shown in place of a list whose load failed, so that a failed call never
// reads as an empty store.
export function LoadFailure({ what, error, onRetry }: { what: string; error: unknown; onRetry?: () => void }) {
  return (
    <div role="alert" data-testid="load-failure" className="flex flex-col items-center gap-3 p-8 text-center text-sm">
      <AlertCircle className="h-6 w-6 text-red-600" />
      <p className="max-w-lg whitespace-pre-wrap break-words text-red-700">
        Failed to load {what}: {capShownText(failureText(error))}
      </p>
      {onRetry && (
        <Button variant="outline" size="sm" onClick={onRetry}>
          <RotateCw className="h-3.5 w-3.5" /> Retry
        </Button>
      )}
    </div>
  );
}
