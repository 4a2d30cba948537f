import type { WranglerStatus } from "../../lib/types";

export function TabStatusDot({ status }: { status: WranglerStatus | undefined }) {
  if (status?.running && status.ready) {
    return (
      <span className="relative flex h-2 w-2 shrink-0" data-status="ready">
        <span className="absolute inline-flex h-full w-full animate-ping rounded-full bg-green-400 opacity-75" />
        <span className="relative inline-flex h-2 w-2 rounded-full bg-green-500" />
      </span>
    );
  }
  if (status?.running) return <span data-status="starting" className="h-2 w-2 shrink-0 animate-pulse rounded-full bg-amber-500" />;
  if (status?.error) return <span data-status="error" className="h-2 w-2 shrink-0 rounded-full bg-red-600" />;
  return <span data-status="stopped" className="h-2 w-2 shrink-0 rounded-full bg-red-300" />;
}
