import { AlertCircle, Bot, Loader2 } from "lucide-react";
import { useEffect, useState } from "react";
import { Placeholder, SelectableRow } from "../../components/observability/ListParts";
import { CodeBox, SectionLabel } from "../../components/observability/RequestBits";
import { ClearButton, ViewHeader } from "../../components/observability/ViewHeader";
import { useServerLive } from "../../components/observability/useServerLive";
import { Badge } from "../../components/ui/Badge";
import { Button } from "../../components/ui/Button";
import { EmptyState } from "../../components/ui/EmptyState";
import { cn } from "../../components/ui/cn";
import { firstLoadError, LoadFailure } from "../../components/ui/LoadFailure";
import { formatClockTime, formatDuration, prettyJson } from "../../lib/format";
import type { BindingTrace } from "../../lib/observabilityTypes";
import type { ViewProps } from "../types";
import { useProfilingStatus } from "../profiler/useProfiler";
import { modelName, selectAfterRead, shownCount } from "./aiCalls";
import { useAiActions, useAiCalls } from "./useAiCalls";

function Paused({ onEnable }: { onEnable: () => void }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center">
      <Bot className="h-12 w-12 text-gray-300" />
      <h3 className="text-lg font-semibold">Profiling is paused</h3>
      <p className="max-w-md text-sm text-gray-500">Enable profiling to capture AI calls from your worker.</p>
      <Button onClick={onEnable}>
        <Bot className="h-4 w-4" />
        Enable Profiling
      </Button>
    </div>
  );
}

function TextPanel({ title, text, emptyLine }: { title: string; text: string | null | undefined; emptyLine: string }) {
  return (
    <div>
      <SectionLabel copyText={text ? text : undefined}>{title}</SectionLabel>
      {text ? <CodeBox>{prettyJson(text)}</CodeBox> : <p className="text-xs text-gray-500">{emptyLine}</p>}
    </div>
  );
}

function CallDetail({ call }: { call: BindingTrace }) {
  const fields = [
    { label: "Duration", value: formatDuration(call.duration) },
    { label: "Input Tokens", value: shownCount(call.inputTokens) },
    { label: "Output Tokens", value: shownCount(call.outputTokens) },
  ];
  return (
    <div className="flex h-full flex-col gap-4 overflow-auto p-4">
      <div>
        <div className="flex items-center gap-2">
          <span className="font-mono text-sm font-semibold">{modelName(call)}</span>
          {call.error && <Badge variant="destructive">Error</Badge>}
        </div>
        <div className="text-xs text-gray-500">{new Date(call.timestamp).toLocaleString()}</div>
      </div>
      <div className="flex gap-6">
        {fields
          .filter((field) => field.value !== null)
          .map((field) => (
            <div key={field.label}>
              <div className="text-xs text-gray-500">{field.label}</div>
              <div className="font-mono text-sm">{field.value}</div>
            </div>
          ))}
      </div>
      {call.error && (
        <div>
          <SectionLabel>Error</SectionLabel>
          <CodeBox className="border-red-200 bg-red-50 text-red-700">{call.error}</CodeBox>
        </div>
      )}
      <TextPanel title="Request Input" text={call.aiInput} emptyLine="No input captured" />
      <TextPanel title="Response Output" text={call.aiOutput} emptyLine="No output captured" />
    </div>
  );
}

function AiCalls({ projectPath, binding }: { projectPath: string; binding: string }) {
  const live = useServerLive();
  const status = useProfilingStatus(projectPath, live);
  const profiling = status.data ?? false;
  const { query, firstRead } = useAiCalls(projectPath, live, profiling);
  const [selected, setSelected] = useState<BindingTrace | null>(null);
  const { enable, clear } = useAiActions(projectPath, () => setSelected(null));
  const calls = profiling ? (query.data ?? []) : [];

  // A new start of reading (opening, enabling, the server coming back) is a first read.
  useEffect(() => {
    firstRead.current = true;
  }, [firstRead, profiling, live]);

  useEffect(() => {
    if (!query.data) return;
    const first = firstRead.current;
    firstRead.current = false;
    setSelected((current) => selectAfterRead(query.data, current, first));
  }, [query.data, firstRead]);

  return (
    <div className="flex h-full flex-col">
      <ViewHeader title="Workers AI" crumb={selected ? modelName(selected) : null}>
        {profiling && calls.length > 0 && <ClearButton onClick={() => clear.mutate()} />}
      </ViewHeader>
      {!profiling ? (
        <Paused onEnable={() => enable.mutate()} />
      ) : (
        <div className="flex min-h-0 flex-1">
          <div className="flex w-80 shrink-0 flex-col border-r border-gray-200">
            <div className="flex items-center gap-2 px-3 py-2 text-xs font-semibold uppercase tracking-wide text-gray-500">
              AI Calls
              {query.isFetching && <Loader2 aria-label="Refreshing" className="h-3 w-3 animate-spin" />}
              <div className="flex-1" />
              {calls.length > 0 && <Badge variant="secondary">{calls.length}</Badge>}
            </div>
            <div className="min-h-0 flex-1 overflow-y-auto">
              {calls.length === 0 && firstLoadError(query) ? (
                <LoadFailure compact what="AI calls" error={query.error} />
              ) : calls.length === 0 ? (
                <Placeholder line="No AI calls yet" detail={`Use env.${binding}.run() to see traces`} />
              ) : (
                calls.map((call) => (
                  <SelectableRow
                    key={call.id}
                    testId="ai-call"
                    selected={call.id === selected?.id}
                    onSelect={() => setSelected(call)}
                  >
                    <div className="min-w-0 flex-1">
                      <div className="flex items-center gap-1">
                        <span className={cn("truncate font-mono", call.id === selected?.id && "font-semibold")}>
                          {modelName(call)}
                        </span>
                        {call.error && <AlertCircle aria-label="Failed" className="h-3.5 w-3.5 shrink-0 text-red-600" />}
                      </div>
                      <div className="mt-1 flex items-center gap-2 text-gray-500">
                        <Badge variant="secondary">{formatDuration(call.duration)}</Badge>
                        {formatClockTime(call.timestamp)}
                      </div>
                    </div>
                  </SelectableRow>
                ))
              )}
            </div>
          </div>
          <div className="min-w-0 flex-1">
            {selected ? (
              <CallDetail call={selected} />
            ) : (
              <Placeholder fill line="Select a trace" detail="to view details" />
            )}
          </div>
        </div>
      )}
    </div>
  );
}

export default function WorkersAiView({ project }: ViewProps) {
  const ai = project.bindings.ai;
  if (!ai) {
    return (
      <EmptyState
        icon={Bot}
        title="No AI Binding Configured"
        description="Add an AI binding to your wrangler.toml configuration to use Workers AI."
        codeExample={'[ai]\nbinding = "AI"'}
      />
    );
  }
  return <AiCalls projectPath={project.path} binding={ai.binding} />;
}
