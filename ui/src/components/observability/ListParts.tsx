import { ChevronRight } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "../ui/cn";

// One entry of a list that selects what the right side shows.
export function SelectableRow({
  selected,
  onSelect,
  testId,
  chevronOnHover = false,
  children,
}: {
  selected: boolean;
  onSelect: () => void;
  testId: string;
  chevronOnHover?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      data-testid={testId}
      onClick={onSelect}
      className={cn(
        "group flex w-full items-center gap-2 border-b border-gray-100 px-3 py-2 text-left text-xs hover:bg-gray-50",
        selected && "bg-lavender-light hover:bg-lavender-light",
      )}
    >
      {children}
      {(selected || chevronOnHover) && (
        <ChevronRight
          className={cn("h-3.5 w-3.5 shrink-0 text-gray-400", !selected && "invisible group-hover:visible")}
        />
      )}
    </button>
  );
}

// A centred note: an optional icon, a line and a smaller second line.
export function Placeholder({ icon: Icon, line, detail, fill = false }: { icon?: LucideIcon; line: string; detail: string; fill?: boolean }) {
  return (
    <div
      className={cn(
        "flex flex-col items-center gap-1 p-6 text-center text-sm text-gray-500",
        fill && "h-full justify-center",
      )}
    >
      {Icon && <Icon className="mb-1 h-8 w-8 text-gray-300" />}
      <span>{line}</span>
      <span className="text-xs">{detail}</span>
    </div>
  );
}
