import { Clock, ListTree, Loader2, Search, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useScopedState } from "../../hooks/useScopedState";
import { Placeholder, SelectableRow } from "../../components/observability/ListParts";
import { MethodBadge, StatusText } from "../../components/observability/RequestBits";
import { ClearButton, ViewHeader } from "../../components/observability/ViewHeader";
import { useServerLive } from "../../components/observability/useServerLive";
import { Badge } from "../../components/ui/Badge";
import { Input } from "../../components/ui/Input";
import { Select, SelectContent, SelectItem, SelectTrigger } from "../../components/ui/Select";
import { firstLoadError, LoadFailure } from "../../components/ui/LoadFailure";
import { failureText } from "../../lib/errors";
import { formatClockTime, formatDuration } from "../../lib/format";
import { followSelection, type RequestLog } from "../../lib/observabilityTypes";
import type { ViewProps } from "../types";
import { type Filters, INITIAL_FILTERS, METHOD_FILTERS, STATUS_FILTERS, filtersChanged, pathOnly } from "./logs";
import { RequestDetail, type ReplayOutcome } from "./RequestDetail";
import { useClearLogs, useReplay, useRequestLogs } from "./useRequestLogs";

function RequestRow({ log, selected, onSelect }: { log: RequestLog; selected: boolean; onSelect: () => void }) {
  return (
    <SelectableRow testId="request-row" selected={selected} onSelect={onSelect} chevronOnHover>
      <MethodBadge method={log.method} />
      <StatusText status={log.status} />
      <span className="min-w-0 flex-1 truncate font-mono">{log.path}</span>
      <span className="flex shrink-0 items-center gap-1 text-gray-500">
        <Clock className="h-3 w-3" />
        {formatDuration(log.duration)}
      </span>
      <span className="shrink-0 text-gray-400">{formatClockTime(log.timestamp)}</span>
    </SelectableRow>
  );
}

function FilterRow({ filters, onChange }: { filters: Filters; onChange: (filters: Filters) => void }) {
  return (
    <div className="flex items-center gap-1.5 border-b border-gray-200 px-3 py-2">
      <div className="w-24 shrink-0">
        <Select value={filters.method} onValueChange={(method) => onChange({ ...filters, method })}>
          <SelectTrigger className="h-8 text-xs">{filters.method}</SelectTrigger>
          <SelectContent>
            {METHOD_FILTERS.map((method) => (
              <SelectItem key={method} value={method}>
                {method === "all" ? "All" : method}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </div>
      <div className="w-16 shrink-0">
        <Select value={filters.status} onValueChange={(status) => onChange({ ...filters, status })}>
          <SelectTrigger className="h-8 text-xs">{filters.status}</SelectTrigger>
          <SelectContent>
            {STATUS_FILTERS.map((option) => (
              <SelectItem key={option.value} value={option.value}>
                {option.label}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </div>
      <div className="relative min-w-0 flex-1">
        <Search className="pointer-events-none absolute left-2 top-2 h-4 w-4 text-gray-400" />
        <Input
          className="h-8 pl-7 text-xs"
          placeholder="Filter..."
          value={filters.path}
          onChange={(event) => onChange({ ...filters, path: event.target.value })}
        />
      </div>
      {filtersChanged(filters) && (
        <button
          type="button"
          aria-label="Reset filters"
          className="rounded p-1 text-gray-500 hover:bg-gray-100"
          onClick={() => onChange(INITIAL_FILTERS)}
        >
          <X className="h-3.5 w-3.5" />
        </button>
      )}
    </div>
  );
}

export default function RequestLogsView({ project }: ViewProps) {
  const live = useServerLive();
  const [filters, setFilters] = useState<Filters>(INITIAL_FILTERS);
  // The request picked belongs to the project it was picked in: another
  // project's tab never shows it, nor replays it against its own server.
  const [selected, setSelected] = useScopedState<RequestLog | null>(project.path, null);
  const [replay, setReplay] = useScopedState<ReplayOutcome | null>(project.path, null);
  const logsQuery = useRequestLogs(project.path, live, filters);
  const logs = logsQuery.data ?? [];
  const clear = useClearLogs(project.path, () => setSelected(null));
  const replayCall = useReplay(project.path);

  useEffect(() => {
    if (logsQuery.data) setSelected((current) => followSelection(logsQuery.data, current));
  }, [logsQuery.data]);

  // A replay belongs to the request it was made for.
  const selectedId = selected?.id;
  useEffect(() => setReplay(null), [selectedId]);

  const runReplay = (log: RequestLog) => {
    setReplay(null);
    replayCall.mutate(log, {
      onSuccess: (result) => setReplay({ id: log.id, result }),
      onError: (error) => setReplay({ id: log.id, error: failureText(error) }),
    });
  };

  return (
    <div className="flex h-full flex-col">
      <ViewHeader title="Request Logs" crumb={selected ? `${selected.method} ${pathOnly(selected.path)}` : null}>
        <ClearButton onClick={() => clear.mutate()} />
      </ViewHeader>
      <div className="flex min-h-0 flex-1">
        <div className="flex w-80 shrink-0 flex-col border-r border-gray-200">
          <div className="flex items-center gap-2 px-3 py-2 text-xs font-semibold uppercase tracking-wide text-gray-500">
            <ListTree className="h-3.5 w-3.5" />
            Requests
            {logsQuery.isFetching && <Loader2 aria-label="Refreshing" className="h-3 w-3 animate-spin" />}
            <div className="flex-1" />
            <Badge variant="secondary">{logs.length}</Badge>
          </div>
          <FilterRow filters={filters} onChange={setFilters} />
          <div className="min-h-0 flex-1 overflow-y-auto">
            {logs.length === 0 && firstLoadError(logsQuery) ? (
              <LoadFailure compact what="request logs" error={logsQuery.error} />
            ) : logs.length === 0 ? (
              <Placeholder icon={ListTree} line="No requests logged yet" detail="Make requests to your worker" />
            ) : (
              logs.map((log) => (
                <RequestRow key={log.id} log={log} selected={log.id === selectedId} onSelect={() => setSelected(log)} />
              ))
            )}
          </div>
        </div>
        <div className="min-w-0 flex-1">
          {selected ? (
            <RequestDetail
              log={selected}
              replaying={replayCall.isPending}
              replay={replay?.id === selected.id ? replay : null}
              onReplay={() => runReplay(selected)}
            />
          ) : (
            <Placeholder fill icon={ListTree} line="Select a request" detail="to view details" />
          )}
        </div>
      </div>
    </div>
  );
}
