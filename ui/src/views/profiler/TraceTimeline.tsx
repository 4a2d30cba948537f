import { Gauge } from "lucide-react";
import { useState } from "react";
import type { ReactNode } from "react";
import { Badge } from "../../components/ui/Badge";
import { cn } from "../../components/ui/cn";
import { formatDuration } from "../../lib/format";
import type { BindingTrace } from "../../lib/observabilityTypes";
import { barColour, barPlace, detailFields, dotColour, timelineScale, timelineTicks } from "./traceKinds";

function Row({
  label,
  duration,
  children,
  onClick,
}: {
  label: ReactNode;
  duration: number;
  children: ReactNode;
  onClick?: () => void;
}) {
  return (
    <div
      className={cn("flex items-center py-1 text-xs", onClick && "cursor-pointer hover:bg-gray-50")}
      onClick={onClick}
      data-testid={onClick ? "trace-row" : undefined}
    >
      <div className="flex w-36 shrink-0 items-center gap-1.5 truncate pr-2">{label}</div>
      <div className="relative h-4 flex-1">{children}</div>
      <div className="w-16 shrink-0 text-right font-mono text-gray-500">{formatDuration(duration)}</div>
    </div>
  );
}

function CallDetail({ trace }: { trace: BindingTrace }) {
  const fields = detailFields(trace);
  return (
    <div className="mt-3 rounded-md border border-gray-200 p-3 text-xs" data-testid="trace-detail">
      <div className="mb-2 flex items-center gap-2">
        <span className={cn("h-2 w-2 rounded-full", dotColour(trace.type))} />
        <span className="font-semibold uppercase tracking-wide text-gray-500">{trace.type}</span>
        <span className="text-gray-400">·</span>
        <span className="min-w-0 flex-1 truncate font-mono">
          {trace.binding}.{trace.operation}
        </span>
        <Badge variant="secondary">{formatDuration(trace.duration)}</Badge>
      </div>
      {trace.sql && (
        <div className="mb-2">
          <div className="mb-0.5 text-gray-500">SQL Query</div>
          <pre className="whitespace-pre-wrap break-all rounded bg-gray-50 p-2 font-mono">{trace.sql}</pre>
        </div>
      )}
      {fields.length > 0 && (
        <div className="grid grid-cols-2 gap-2">
          {fields.map((field) => (
            <div key={field.label} className={cn(field.wide && "col-span-2")}>
              <div className="text-gray-500">{field.label}</div>
              <div
                className={cn(
                  "break-all font-mono",
                  field.tone === "good" && "text-green-600",
                  field.tone === "bad" && "text-coral",
                )}
              >
                {field.value}
              </div>
            </div>
          ))}
        </div>
      )}
      {trace.error && (
        <div className="mt-2">
          <div className="mb-0.5 text-gray-500">Error</div>
          <pre className="whitespace-pre-wrap break-all rounded border border-red-200 bg-red-50 p-2 text-red-700">{trace.error}</pre>
        </div>
      )}
    </div>
  );
}

export function TraceTimeline({
  traces,
  requestStart,
  requestDuration,
}: {
  traces: readonly BindingTrace[];
  requestStart: number;
  requestDuration: number;
}) {
  const [chosen, setChosen] = useState<string | null>(null);
  if (traces.length === 0) {
    return (
      <div className="flex flex-col items-center gap-1 p-8 text-sm text-gray-500">
        <Gauge className="mb-1 h-8 w-8 text-gray-300" />
        No binding traces for this request
      </div>
    );
  }
  const scale = timelineScale(traces, requestStart, requestDuration);
  const ticks = timelineTicks(scale.span);
  const total = barPlace(scale, requestStart, requestDuration, 1);
  const chosenTrace = traces.find((trace) => trace.id === chosen);
  return (
    <div>
      <div className="relative">
        <div className="flex text-[10px] text-gray-400">
          <div className="w-36 shrink-0" />
          <div className="relative h-4 flex-1">
            {ticks.map((tick) => (
              <span key={tick.at} className="absolute -translate-x-1/2" style={{ left: `${tick.at}%` }}>
                {tick.label}
              </span>
            ))}
          </div>
          <div className="w-16 shrink-0" />
        </div>
        <div className="pointer-events-none absolute inset-0 flex">
          <div className="w-36 shrink-0" />
          <div className="relative flex-1">
            {ticks.map((tick) => (
              <span key={tick.at} className="absolute bottom-0 top-4 w-px bg-gray-100" style={{ left: `${tick.at}%` }} />
            ))}
          </div>
          <div className="w-16 shrink-0" />
        </div>
        <Row label={<span className="font-medium">Total Request</span>} duration={requestDuration}>
          <span className="absolute h-full rounded bg-gray-400" style={{ left: `${total.left}%`, width: `${total.width}%` }} />
        </Row>
        <div className="my-1 border-t border-gray-200" />
        {traces.map((trace) => {
          const place = barPlace(scale, trace.timestamp, trace.duration, 0.5);
          return (
            <Row
              key={trace.id}
              duration={trace.duration}
              onClick={() => setChosen(chosen === trace.id ? null : trace.id)}
              label={
                <>
                  <span className={cn("h-2 w-2 shrink-0 rounded-full", dotColour(trace.type))} />
                  <span className="truncate font-mono">{trace.binding}</span>
                </>
              }
            >
              <span
                className={cn(
                  "absolute h-full min-w-1 rounded",
                  barColour(trace.type),
                  trace.error && "ring-2 ring-red-500",
                  chosen === trace.id ? "opacity-100" : "opacity-70",
                )}
                style={{ left: `${place.left}%`, width: `${place.width}%` }}
              />
            </Row>
          );
        })}
      </div>
      {chosenTrace && <CallDetail trace={chosenTrace} />}
    </div>
  );
}
