import { ChevronRight, Plus } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import { Badge } from "./Badge";
import { IconButton } from "./IconButton";
import { cn } from "./cn";

export interface BindingListProps<T extends { binding: string }> {
  icon: LucideIcon;
  title: string;
  bindings: T[];
  selected: string | null;
  onSelect: (binding: T) => void;
  onAdd?: () => void;
  label?: (binding: T) => string;
}

export function BindingList<T extends { binding: string }>({
  icon: Icon,
  title,
  bindings,
  selected,
  onSelect,
  onAdd,
  label,
}: BindingListProps<T>) {
  return (
    <section className="flex flex-col gap-1">
      <div className="flex items-center gap-2 px-2 py-1 text-xs font-semibold uppercase tracking-wide text-gray-500">
        <Icon className="h-3.5 w-3.5" />
        <span>{title}</span>
        <Badge variant="secondary">{bindings.length}</Badge>
        {onAdd && (
          <span className="ml-auto">
            <IconButton
              label={`Add ${title}`}
              icon={Plus}
              iconClassName="h-3.5 w-3.5"
              tooltip={{}}
              className="rounded p-0.5 hover:bg-gray-100"
              onClick={onAdd}
            />
          </span>
        )}
      </div>
      {bindings.map((entry) => {
        const active = entry.binding === selected;
        return (
          <button
            key={entry.binding}
            type="button"
            className={cn(
              "flex items-center justify-between rounded-md px-2 py-1.5 text-left text-sm",
              active ? "bg-coral-light font-medium text-coral-dark" : "hover:bg-gray-100",
            )}
            onClick={() => onSelect(entry)}
          >
            <span className="truncate font-mono">{label ? label(entry) : entry.binding}</span>
            {active && <ChevronRight className="h-4 w-4" />}
          </button>
        );
      })}
    </section>
  );
}
