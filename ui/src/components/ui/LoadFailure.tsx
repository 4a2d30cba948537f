import { AlertCircle, RotateCw } from "lucide-react";
import { capShownText, failureText } from "../../lib/errors";
import { Button } from "./Button";

// The error of a query that has not loaded once; a failed refresh keeps what
// was loaded and is not one.
export const firstLoadError = (query: { data: unknown; error: unknown }): unknown =>
  query.data === undefined ? query.error : null;

// Shown in place of a list whose load failed, so that a failed call never
// reads as an empty store.
// `compact` fits a side list.
export function LoadFailure({
  what,
  error,
  onRetry,
  compact = false,
}: {
  what: string;
  error: unknown;
  onRetry?: () => void;
  compact?: boolean;
}) {
  return (
    <div
      role="alert"
      data-testid="load-failure"
      className={compact ? "flex flex-col items-start gap-2 px-2 py-1 text-sm" : "flex flex-col items-center gap-3 p-8 text-center text-sm"}
    >
      {!compact && <AlertCircle className="h-6 w-6 text-red-600" />}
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
