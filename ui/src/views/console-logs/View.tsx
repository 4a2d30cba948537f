import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Terminal } from "lucide-react";
import { useLayoutEffect, useRef, useState } from "react";
import { Placeholder } from "../../components/observability/ListParts";
import { ClearButton, ViewHeader } from "../../components/observability/ViewHeader";
import { useServerLive } from "../../components/observability/useServerLive";
import { Badge } from "../../components/ui/Badge";
import { Select, SelectContent, SelectItem, SelectTrigger } from "../../components/ui/Select";
import { firstLoadError, LoadFailure } from "../../components/ui/LoadFailure";
import { clearWranglerConsoleLogs, getWranglerConsoleLogs } from "../../lib/commands";
import { pollWhileLive, queryKeys } from "../../lib/queryKeys";
import type { ViewProps } from "../types";
import { ConsoleLine } from "./ConsoleLine";
import { LEVELS, LINE_LIMIT, displayRows, nearEnd } from "./lines";

export const REFRESH_MS = 1000;

const label = (level: string) => level.charAt(0).toUpperCase() + level.slice(1);

export default function ConsoleLogsView({ project }: ViewProps) {
  const live = useServerLive();
  const [level, setLevel] = useState("all");
  const queryClient = useQueryClient();
  const rowsQuery = useQuery({
    queryKey: queryKeys.consoleLogs(project.path, level),
    queryFn: () =>
      getWranglerConsoleLogs(project.path, LINE_LIMIT)
        .then((result) => displayRows(result.logs, level))
        .catch((error: unknown) => {
          console.error("Failed to fetch console logs:", error);
          throw error;
        }),
    ...pollWhileLive(live, REFRESH_MS, project.path),
  });
  const clear = useMutation({
    mutationFn: () => clearWranglerConsoleLogs(project.path),
    onSuccess: () => queryClient.setQueriesData({ queryKey: ["console-logs", project.path] }, []),
    onError: (error) => console.error("Failed to clear console logs:", error),
  });
  const rows = rowsQuery.data ?? [];

  const box = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  const previousCount = useRef(0);
  useLayoutEffect(() => {
    if (rows.length > previousCount.current && follow.current && box.current) {
      box.current.scrollTop = box.current.scrollHeight;
    }
    previousCount.current = rows.length;
  }, [rows]);

  return (
    <div className="flex h-full flex-col">
      <ViewHeader title="Console Logs">
        <div className="w-28">
          <Select value={level} onValueChange={setLevel}>
            <SelectTrigger className="h-8 text-xs">{level}</SelectTrigger>
            <SelectContent>
              {LEVELS.map((value) => (
                <SelectItem key={value} value={value}>
                  {label(value)}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
        <ClearButton onClick={() => clear.mutate()} />
      </ViewHeader>
      <div className="flex items-center gap-2 border-b border-gray-200 px-6 py-2 text-xs font-semibold uppercase tracking-wide text-gray-500">
        <Terminal className="h-3.5 w-3.5" />
        Output
        <Badge variant="secondary">{rows.length}</Badge>
      </div>
      <div
        ref={box}
        data-testid="console-output"
        className="min-h-0 flex-1 overflow-y-auto p-4"
        onScroll={(event) => {
          follow.current = nearEnd(event.currentTarget);
        }}
      >
        {rows.length === 0 && firstLoadError(rowsQuery) ? (
          <LoadFailure what="console output" error={rowsQuery.error} />
        ) : rows.length === 0 ? (
          <Placeholder
            fill
            icon={Terminal}
            line="No console output yet"
            detail="console.log, console.error, etc. will appear here"
          />
        ) : (
          <div className="divide-y divide-gray-100 overflow-hidden rounded-md border border-gray-200">
            {rows.map((row) => (
              <ConsoleLine key={row.id} line={row} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
