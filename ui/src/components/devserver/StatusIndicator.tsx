import { AlertCircle, AlertTriangle, Link } from "lucide-react";
import type { StatusLabel } from "./records";
import { capShownText } from "../../lib/errors";
import { Spinner } from "../ui/Spinner";

export function StatusIndicator({ label }: { label: StatusLabel }) {
  const look: Record<StatusLabel, { className: string; icon: React.ReactNode }> = {
    "Config Missing": { className: "text-coral-dark", icon: <AlertTriangle className="h-3.5 w-3.5" /> },
    Error: { className: "text-red-600", icon: <AlertCircle className="h-3.5 w-3.5" /> },
    Connected: { className: "text-lavender-dark", icon: <Link className="h-3.5 w-3.5" /> },
    Running: {
      className: "text-green-700",
      icon: <span className="h-2 w-2 animate-pulse rounded-full bg-green-500" />,
    },
    Starting: { className: "text-amber-700", icon: <Spinner className="h-3.5 w-3.5" /> },
    Stopped: { className: "text-gray-500", icon: <span className="h-2 w-2 rounded-full bg-gray-400" /> },
  };
  const { className, icon } = look[label];
  return (
    <span data-testid="server-status" className={`flex items-center gap-1.5 text-xs font-medium ${className}`}>
      {icon}
      {label}
    </span>
  );
}

// The error of the last start beside the label, until the next start: its
// first line, the whole text on hover.
export function StartErrorLine({ error }: { error: string }) {
  const first = error.split("\n").find((line) => line.trim() !== "") ?? error;
  return (
    <span data-testid="server-error" className="min-w-24 flex-1 basis-0 truncate text-xs text-red-600" title={capShownText(error)}>
      {first}
    </span>
  );
}
