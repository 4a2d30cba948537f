import { Gauge } from "lucide-react";
import { cn } from "../../components/ui/cn";
import { formatDuration } from "../../lib/format";
import type { TraceStats } from "../../lib/observabilityTypes";
import { TRACE_KINDS, dotColour, kvHitRate } from "./traceKinds";

function Tile({ value, label }: { value: string; label: string }) {
  return (
    <div className="rounded-md border border-gray-200 p-2">
      <div className="font-mono text-lg font-semibold">{value}</div>
      <div className="text-[10px] uppercase tracking-wide text-gray-500">{label}</div>
    </div>
  );
}

export function TraceStatsPanel({ stats }: { stats: TraceStats | null }) {
  if (!stats || stats.totalTraces === 0) {
    return (
      <div className="flex flex-col items-center gap-1 p-6 text-center text-sm text-gray-500">
        <Gauge className="mb-1 h-8 w-8 text-gray-300" />
        <span>No binding stats yet</span>
        <span className="text-xs">Make some requests to see stats</span>
      </div>
    );
  }
  const hitRate = kvHitRate(stats.kvHits, stats.kvMisses);
  const bindings = Object.entries(stats.byBinding).sort(([a], [b]) => a.localeCompare(b));
  return (
    <div className="flex flex-col gap-4 p-3">
      <div className="grid grid-cols-2 gap-2">
        <Tile value={String(stats.requestCount)} label="Requests" />
        <Tile value={String(stats.totalTraces)} label="Total Calls" />
        <Tile value={formatDuration(stats.totalDuration)} label="Total Time" />
        {hitRate && <Tile value={hitRate} label="KV Hit Rate" />}
      </div>
      <div>
        <h4 className="mb-1 text-xs font-semibold uppercase tracking-wide text-gray-500">By Type</h4>
        {TRACE_KINDS.filter((kind) => stats.byType[kind.type]).map((kind) => {
          const entry = stats.byType[kind.type];
          return (
            <div key={kind.type} className="flex items-center gap-2 py-1 text-xs">
              <span className={cn("h-2 w-2 rounded-full", kind.colour)} />
              <kind.icon className="h-3.5 w-3.5 text-gray-500" />
              <span className="flex-1 font-medium">{kind.type.toUpperCase()}</span>
              <span className="font-mono">{entry?.count}</span>
              <span className="w-14 text-right font-mono text-gray-500">{formatDuration(entry?.totalDuration ?? 0)}</span>
            </div>
          );
        })}
      </div>
      <div>
        <h4 className="mb-1 text-xs font-semibold uppercase tracking-wide text-gray-500">By Binding</h4>
        {bindings.map(([name, entry]) => (
          <div key={name} className="flex items-center gap-2 py-1 text-xs">
            <span className={cn("h-2 w-2 shrink-0 rounded-full", dotColour(entry.type))} />
            <span className="min-w-0 flex-1 truncate font-mono">{name}</span>
            <span className="font-mono">{entry.count}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
