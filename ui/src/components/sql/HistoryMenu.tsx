import { Clock, History } from "lucide-react";
import { useState } from "react";
import { Badge } from "../ui/Badge";
import { Button } from "../ui/Button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "../ui/DropdownMenu";
import { Input } from "../ui/Input";
import { Tooltip } from "../ui/Tooltip";
import { narrowHidden } from "./narrow";
import { historyQueryLabel, runTimeLabel, searchHistory } from "./history";
import type { SqlHistoryEntry } from "./history";

export function HistoryMenu({
  entries,
  onPick,
  onClear,
}: {
  entries: SqlHistoryEntry[];
  onPick: (query: string) => void;
  onClear: () => void;
}) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const shown = searchHistory(entries, search);
  return (
    <DropdownMenu open={open} onOpenChange={setOpen}>
      <Tooltip content="History" side="bottom">
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size="sm" disabled={entries.length === 0}>
            <History className="h-3.5 w-3.5" />
            <span className={narrowHidden}>History</span>
            <Badge variant="secondary">{entries.length}</Badge>
          </Button>
        </DropdownMenuTrigger>
      </Tooltip>
      <DropdownMenuContent className="w-80">
        <div className="p-1">
          <Input
            className="h-8"
            placeholder="Search history..."
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <div className="max-h-72 overflow-y-auto">
          {shown.length === 0 && (
            <p className="px-2 py-3 text-center text-xs text-gray-500">
              {search !== "" ? "No matching queries" : "No history yet"}
            </p>
          )}
          {shown.map((entry) => (
            <DropdownMenuItem
              key={entry.id}
              className="flex-col items-start gap-0.5"
              onClick={() => {
                onPick(entry.query);
                setSearch("");
              }}
            >
              <span className="w-full truncate font-mono text-xs">{historyQueryLabel(entry.query)}</span>
              <span className="flex items-center gap-2 text-[11px] text-gray-500">
                <Clock className="h-3 w-3" />
                {runTimeLabel(entry.timestamp)}
                {entry.duration !== undefined && <span>{entry.duration}ms</span>}
                {entry.rowCount !== undefined && <span>{entry.rowCount} rows</span>}
                {entry.error !== undefined && <span className="text-red-600">Error</span>}
              </span>
            </DropdownMenuItem>
          ))}
        </div>
        <DropdownMenuSeparator />
        <DropdownMenuItem className="text-red-600" onClick={onClear}>
          Clear History
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
