import { Gauge, Loader2, Play, Square } from "lucide-react";
import { useEffect } from "react";
import type { ReactNode } from "react";
import { Placeholder, SelectableRow } from "../../components/observability/ListParts";
import { MethodBadge } from "../../components/observability/RequestBits";
import { ClearButton, ViewHeader } from "../../components/observability/ViewHeader";
import { useServerLive } from "../../components/observability/useServerLive";
import { Badge } from "../../components/ui/Badge";
import { Button } from "../../components/ui/Button";
import { Spinner } from "../../components/ui/Spinner";
import { cn } from "../../components/ui/cn";
import { firstLoadError, LoadFailure } from "../../components/ui/LoadFailure";
import { formatClockTime, formatDuration } from "../../lib/format";
import { useScopedState } from "../../hooks/useScopedState";
import { type BindingTrace, type RequestLog, followSelection } from "../../lib/observabilityTypes";
import type { ViewProps } from "../types";
import { pathOnly } from "../request-logs/logs";
import { TraceStatsPanel } from "./TraceStatsPanel";
import { TraceTimeline } from "./TraceTimeline";
import { useProfilerActions, useProfilerData, useProfilingStatus, useRequestTraces } from "./useProfiler";
import { dotColour } from "./traceKinds";

// Distinct trace types in order of first appearance.
export const legendTypes = (traces: readonly BindingTrace[]): string[] => [...new Set(traces.map((trace) => trace.type))];

function Paused({ toggling, onStart }: { toggling: boolean; onStart: () => void }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center">
      <Gauge className="h-12 w-12 text-gray-300" />
      <h3 className="text-lg font-semibold">Profiling is paused</h3>
      <p className="max-w-md text-sm text-gray-500">
        Click "Start Profiling" to begin capturing binding traces from your worker requests.
      </p>
      <Button disabled={toggling} onClick={onStart}>
        <Play className="h-4 w-4" />
        Start Profiling
      </Button>
    </div>
  );
}

function Column({ title, width, extra, children }: { title: string; width: string; extra?: ReactNode; children: ReactNode }) {
  return (
    <div className={cn("flex shrink-0 flex-col border-r border-gray-200", width)}>
      <div className="flex items-center gap-2 px-3 py-2 text-xs font-semibold uppercase tracking-wide text-gray-500">
        {title}
        {extra}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">{children}</div>
    </div>
  );
}

function SelectedRequest({ projectPath, request, version }: { projectPath: string; request: RequestLog; version: number }) {
  const traces = useRequestTraces(projectPath, request.requestId, version);
  const list = traces.data ?? [];
  return (
    <div className="flex h-full flex-col">
      <div className="border-b border-gray-200 px-4 py-3">
        <div className="flex items-center gap-2">
          <MethodBadge method={request.method} />
          <span className="min-w-0 flex-1 truncate font-mono text-sm font-semibold">{request.path}</span>
          <Badge variant="secondary">{formatDuration(request.duration)}</Badge>
        </div>
        <div className="mt-0.5 text-xs text-gray-500">{formatClockTime(request.timestamp)}</div>
      </div>
      <div className="flex-1 overflow-auto p-4">
        {traces.isLoading ? (
          <div className="flex justify-center p-8">
            <Spinner className="h-5 w-5 text-gray-400" />
          </div>
        ) : (
          <>
            <TraceTimeline traces={list} requestStart={request.timestamp} requestDuration={request.duration} />
            {list.length > 0 && (
              <div className="mt-4 flex flex-wrap items-center gap-3 text-xs text-gray-500">
                Legend:
                {legendTypes(list).map((type) => (
                  <span key={type} className="flex items-center gap-1">
                    <span className={cn("h-2.5 w-2.5 rounded-sm", dotColour(type))} />
                    {type.toUpperCase()}
                  </span>
                ))}
              </div>
            )}
          </>
        )}
      </div>
    </div>
  );
}

export default function ProfilerView({ project }: ViewProps) {
  const live = useServerLive();
  const status = useProfilingStatus(project.path, live);
  const profiling = status.data ?? false;
  const data = useProfilerData(project.path, live, profiling);
  const [selected, setSelected] = useScopedState<RequestLog | null>(project.path, null);
  const { toggle, clear } = useProfilerActions(project.path, () => setSelected(null));
  const requests = profiling ? (data.data?.requests ?? []) : [];

  useEffect(() => {
    if (data.data) setSelected((current) => followSelection(data.data.requests, current));
  }, [data.data]);

  const switchButton = toggle.isPending ? (
    <Button size="sm" disabled aria-label="Switching profiling">
      <Loader2 className="h-3.5 w-3.5 animate-spin" />
    </Button>
  ) : profiling ? (
    <Button size="sm" variant="destructive" onClick={() => toggle.mutate(true)}>
      <Square className="h-3.5 w-3.5" />
      Stop
    </Button>
  ) : (
    <Button size="sm" onClick={() => toggle.mutate(false)}>
      <Play className="h-3.5 w-3.5" />
      Start Profiling
    </Button>
  );

  return (
    <div className="flex h-full flex-col">
      <ViewHeader title="Profiler" crumb={profiling && selected ? `${selected.method} ${pathOnly(selected.path)}` : null}>
        {switchButton}
        <ClearButton onClick={() => clear.mutate()} />
      </ViewHeader>
      {!profiling ? (
        <Paused toggling={toggle.isPending} onStart={() => toggle.mutate(false)} />
      ) : (
        <div className="flex min-h-0 flex-1">
          <Column title="Stats" width="w-48 lg:w-64">
            <TraceStatsPanel stats={data.data?.stats ?? null} />
          </Column>
          <Column
            title="Requests"
            width="w-60 lg:w-72"
            extra={
              <>
                {data.isFetching && <Loader2 aria-label="Refreshing" className="h-3 w-3 animate-spin" />}
                <div className="flex-1" />
                <Badge variant="secondary">{requests.length}</Badge>
              </>
            }
          >
            {requests.length === 0 && profiling && firstLoadError(data) ? (
              <LoadFailure compact what="requests" error={data.error} />
            ) : requests.length === 0 ? (
              <Placeholder line="No requests yet" detail="Make some requests to see traces" />
            ) : (
              requests.map((request) => (
                <SelectableRow
                  key={request.id}
                  testId="profiler-request"
                  selected={request.id === selected?.id}
                  onSelect={() => setSelected(request)}
                >
                  <MethodBadge method={request.method} />
                  <span className="font-mono text-gray-500">{formatDuration(request.duration)}</span>
                  <span className="min-w-0 flex-1 truncate font-mono">{request.path}</span>
                  <span className="shrink-0 text-gray-400">{formatClockTime(request.timestamp)}</span>
                </SelectableRow>
              ))
            )}
          </Column>
          <div className="min-w-0 flex-1">
            {selected ? (
              <SelectedRequest projectPath={project.path} request={selected} version={data.dataUpdatedAt} />
            ) : (
              <Placeholder fill line="Select a request" detail="to view the binding call timeline" />
            )}
          </div>
        </div>
      )}
    </div>
  );
}
