import { RefreshCw } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../ui/Button";
import { cn } from "../ui/cn";

export interface StorageLayoutProps {
  // The header path after the root label; the last part is emphasised.
  root: string;
  path: ReactNode[];
  onRefresh: () => void;
  refreshing: boolean;
  canRefresh: boolean;
  side: ReactNode;
  children: ReactNode;
}

// The storage views' frame: a header with the path and Refresh, a 256 px
// column of bindings, and the main pane, whose width its parts query.
export function StorageLayout({ root, path, onRefresh, refreshing, canRefresh, side, children }: StorageLayoutProps) {
  return (
    <div className="flex h-full min-h-0 flex-col">
      <header className="flex items-center gap-1.5 border-b border-gray-200 px-4 py-2 text-sm">
        <span className="font-semibold">{root}</span>
        {path.map((part, i) => (
          <span key={i} className="flex items-center gap-1.5">
            <span className="text-gray-400">/</span>
            <span className={cn(i === path.length - 1 ? "font-semibold text-gray-900" : "text-gray-600")}>{part}</span>
          </span>
        ))}
        <Button variant="outline" size="sm" className="ml-auto" disabled={refreshing || !canRefresh} onClick={onRefresh}>
          <RefreshCw className={cn("h-3.5 w-3.5", refreshing && "animate-spin")} /> Refresh
        </Button>
      </header>
      <div className="flex min-h-0 flex-1">
        <aside className="w-64 shrink-0 overflow-y-auto border-r border-gray-200 p-2">{side}</aside>
        <main className="@container flex min-w-0 flex-1 flex-col">{children}</main>
      </div>
    </div>
  );
}
