import { Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../ui/Button";
import { cn } from "../ui/cn";

// The view's header bar: its title, an optional "/ crumb", actions on the right.
export function ViewHeader({
  title,
  crumb,
  crumbClassName,
  children,
}: {
  title: string;
  crumb?: string | null;
  crumbClassName?: string;
  children?: ReactNode;
}) {
  return (
    <header className="flex items-center gap-2 border-b border-gray-200 px-6 py-2.5 text-sm">
      <span className="shrink-0 font-semibold">{title}</span>
      {crumb && (
        <>
          <span className="text-gray-400">/</span>
          <span className={cn("min-w-0 truncate font-mono text-gray-600", crumbClassName)}>{crumb}</span>
        </>
      )}
      <div className="flex-1" />
      {children}
    </header>
  );
}

export function ClearButton({ onClick }: { onClick: () => void }) {
  return (
    <Button variant="ghost" size="sm" onClick={onClick}>
      <Trash2 className="h-3.5 w-3.5" />
      Clear
    </Button>
  );
}
