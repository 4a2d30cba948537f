import type { ReactNode } from "react";
import { Loader2, Play } from "lucide-react";
import { CodeBox, MethodBadge, SectionLabel, StatusText } from "../../components/observability/RequestBits";
import { Badge } from "../../components/ui/Badge";
import { Button } from "../../components/ui/Button";
import { capShownText } from "../../lib/errors";
import { formatDuration, prettyJson } from "../../lib/format";
import type { ReplayResponse, RequestLog } from "../../lib/observabilityTypes";

// A replay's outcome, for the request `id` it was made for.
export type ReplayOutcome = ({ result: ReplayResponse } | { error: string }) & { id: string };

function HeaderLines({ headers }: { headers: Record<string, string> }) {
  return (
    <CodeBox>
      {Object.entries(headers)
        .map(([name, value]) => `${name}: ${value}`)
        .join("\n")}
    </CodeBox>
  );
}

// Headers and body of one side of the exchange, or `emptyLine` when it has neither.
function Exchange({
  headers,
  body,
  emptyLine,
}: {
  headers: Record<string, string>;
  body: string | null;
  emptyLine: string;
}) {
  const hasHeaders = Object.keys(headers).length > 0;
  const hasBody = body !== null && body !== "";
  if (!hasHeaders && !hasBody) return <p className="text-xs text-gray-500">{emptyLine}</p>;
  return (
    <div className="flex flex-col gap-3">
      {hasHeaders && (
        <div>
          <SectionLabel copyText={JSON.stringify(headers, null, 2)}>Headers</SectionLabel>
          <HeaderLines headers={headers} />
        </div>
      )}
      {hasBody && (
        <div>
          <SectionLabel copyText={body}>Body</SectionLabel>
          <CodeBox>{prettyJson(body)}</CodeBox>
        </div>
      )}
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-sm font-semibold">{title}</h3>
      {children}
    </section>
  );
}

export function RequestDetail({
  log,
  replaying,
  replay,
  onReplay,
}: {
  log: RequestLog;
  replaying: boolean;
  replay: ReplayOutcome | null;
  onReplay: () => void;
}) {
  const url = log.url || log.path;
  return (
    <div className="flex h-full flex-col overflow-hidden">
      <div className="border-b border-gray-200 px-4 py-3">
        <div className="flex items-center gap-2">
          <MethodBadge method={log.method} />
          <StatusText status={log.status} />
          <Badge variant="secondary">{formatDuration(log.duration)}</Badge>
          <div className="flex-1" />
          <Button variant="outline" size="sm" disabled={replaying} onClick={onReplay}>
            {replaying ? <Loader2 className="h-3.5 w-3.5 animate-spin" /> : <Play className="h-3.5 w-3.5" />}
            Replay
          </Button>
        </div>
        <div className="mt-1 break-all font-mono text-xs text-gray-500">{log.path}</div>
      </div>
      <div className="flex flex-1 flex-col gap-5 overflow-auto p-4">
        <div>
          <SectionLabel copyText={url}>URL</SectionLabel>
          <CodeBox>{url}</CodeBox>
        </div>
        <div>
          <SectionLabel>Timestamp</SectionLabel>
          <div className="text-sm">{new Date(log.timestamp).toLocaleString()}</div>
        </div>
        {log.error && (
          <div>
            <SectionLabel>Error</SectionLabel>
            <CodeBox className="border-red-200 bg-red-50 text-red-700">{capShownText(log.error)}</CodeBox>
          </div>
        )}
        <Section title="Request">
          <Exchange headers={log.requestHeaders} body={log.requestBody} emptyLine="No request data captured" />
        </Section>
        <Section title="Response">
          <Exchange headers={log.responseHeaders} body={log.responseBody} emptyLine="No response data captured" />
        </Section>
        {replay && "error" in replay && (
          <div className="rounded-md border border-red-200 bg-red-50 p-3">
            <h3 className="mb-1 text-sm font-semibold text-red-700">Replay Failed</h3>
            <pre className="whitespace-pre-wrap break-all text-xs text-red-700">{capShownText(replay.error)}</pre>
          </div>
        )}
        {replay && "result" in replay && (
          <div data-testid="replay-response" className="flex flex-col gap-3 rounded-md border border-lavender p-3">
            <div className="flex items-center gap-2">
              <h3 className="text-sm font-semibold">Replay Response</h3>
              <StatusText status={replay.result.status} />
              <Badge variant="secondary">{formatDuration(replay.result.duration)}</Badge>
            </div>
            <Exchange headers={replay.result.headers} body={replay.result.body} emptyLine="No response body" />
          </div>
        )}
      </div>
    </div>
  );
}
