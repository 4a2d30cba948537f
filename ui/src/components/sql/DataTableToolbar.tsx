import { ChevronDown, Columns3, Search, Trash2, X } from "lucide-react";
import type { ReactNode } from "react";
import { Badge } from "../ui/Badge";
import { Button } from "../ui/Button";
import { Checkbox } from "../ui/Checkbox";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "../ui/DropdownMenu";
import { IconButton } from "../ui/IconButton";
import { Input } from "../ui/Input";
import type { ColumnDescriptor } from "./tableModel";

export type Density = "compact" | "normal" | "comfortable";
export const DENSITIES: Density[] = ["compact", "normal", "comfortable"];
export const densityLabel = (d: Density) => d[0]?.toUpperCase() + d.slice(1);

export interface ToolbarProps {
  search: string;
  onSearch: (text: string) => void;
  showSearch: boolean;
  total: number;
  filtered: number;
  selected: number;
  onClearSelection: () => void;
  onDelete?: () => void;
  columns: ColumnDescriptor[];
  hidden: ReadonlySet<string>;
  onToggleColumn: (id: string) => void;
  onShowAll: () => void;
  showColumnToggle: boolean;
  density: Density;
  onDensity: (d: Density) => void;
  showDensityToggle: boolean;
  extra?: ReactNode;
}

export function DataTableToolbar(p: ToolbarProps) {
  const visible = p.columns.filter((c) => !p.hidden.has(c.id)).length;
  return (
    <div className="flex flex-wrap items-center gap-2 border-b border-gray-200 px-3 py-2">
      {p.showSearch && (
        <div className="relative w-56">
          <Search className="pointer-events-none absolute left-2 top-2 h-4 w-4 text-gray-400" />
          <Input
            className="h-8 pl-7 pr-7"
            placeholder="Search all columns..."
            value={p.search}
            onChange={(e) => p.onSearch(e.target.value)}
          />
          {p.search !== "" && (
            <IconButton
              label="Clear search"
              icon={X}
              iconClassName="h-3.5 w-3.5"
              className="absolute right-1.5 top-1.5 rounded p-0.5 text-gray-500 hover:bg-gray-100"
              onClick={() => p.onSearch("")}
            />
          )}
        </div>
      )}
      <Badge variant="secondary">
        {p.filtered === p.total ? `${p.total.toLocaleString()} rows` : `${p.filtered.toLocaleString()} of ${p.total.toLocaleString()}`}
      </Badge>
      {p.selected > 0 && (
        <Badge variant="info" className="gap-1">
          {p.selected} selected
          <IconButton label="Clear selection" icon={X} iconClassName="h-3 w-3" className="rounded-full" onClick={p.onClearSelection} />
        </Badge>
      )}
      {p.search.trim() !== "" && (
        <Button variant="ghost" size="sm" onClick={() => p.onSearch("")}>Clear filters</Button>
      )}
      <div className="ml-auto flex items-center gap-1">
        {p.selected > 0 && p.onDelete && (
          <Button variant="destructive" size="sm" onClick={p.onDelete}>
            <Trash2 className="h-3.5 w-3.5" /> Delete
          </Button>
        )}
        {p.extra}
        {p.showColumnToggle && (
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button variant="outline" size="sm">
                <Columns3 className="h-3.5 w-3.5" /> Columns {visible}/{p.columns.length}
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent className="max-h-80 w-56 overflow-y-auto">
              {p.columns.map((c) => (
                <div
                  key={c.id}
                  role="menuitemcheckbox"
                  aria-checked={!p.hidden.has(c.id)}
                  className="flex cursor-pointer items-center gap-2 rounded px-2 py-1.5 text-sm hover:bg-gray-100"
                  onClick={() => p.onToggleColumn(c.id)}
                >
                  <Checkbox checked={!p.hidden.has(c.id)} onCheckedChange={() => p.onToggleColumn(c.id)} />
                  <span className="truncate font-mono text-xs">{c.id}</span>
                  {c.primaryKey && <Badge variant="warning">PK</Badge>}
                </div>
              ))}
              {p.columns.length > 3 && (
                <>
                  <DropdownMenuSeparator />
                  <DropdownMenuItem onClick={p.onShowAll}>Show all columns</DropdownMenuItem>
                </>
              )}
            </DropdownMenuContent>
          </DropdownMenu>
        )}
        {p.showDensityToggle && (
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button variant="outline" size="sm">
                {densityLabel(p.density)} <ChevronDown className="h-3.5 w-3.5" />
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent>
              {DENSITIES.map((d) => (
                <DropdownMenuItem key={d} onClick={() => p.onDensity(d)}>{densityLabel(d)}</DropdownMenuItem>
              ))}
            </DropdownMenuContent>
          </DropdownMenu>
        )}
      </div>
    </div>
  );
}
