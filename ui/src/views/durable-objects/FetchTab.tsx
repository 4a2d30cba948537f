import { ChevronDown, Send } from "lucide-react";
import { useState } from "react";
import { useToast } from "../../components/toast/toastContext";
import { doFetch } from "../../lib/commands";
import { failureText } from "../../lib/errors";
import { Button } from "../../components/ui/Button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../../components/ui/DropdownMenu";
import { Spinner } from "../../components/ui/Spinner";
import { cn } from "../../components/ui/cn";
import { CopyButton } from "./CopyButton";
import {
  FETCH_METHODS,
  type FetchMethod,
  fetchFailureText,
  prettyBody,
  replySize,
  sendsBody,
  statusClass,
  statusText,
} from "./inspector";

// What the backend relays back from the instance.
interface RelayedReply {
  status: number;
  headers: Record<string, string>;
  body: string | null;
}

interface Reply {
  status: number;
  statusText: string;
  headers: Array<[string, string]>;
  body: string;
  ms: number;
  size: number;
}

const pillColours = {
  success: "bg-green-100 text-green-700",
  redirect: "bg-lavender-light text-lavender-dark",
  client: "bg-coral-light text-coral-dark",
  server: "bg-red-100 text-red-700",
} as const;

function Notice({ title, text }: { title: string; text: string }) {
  return (
    <div className="p-8 text-center">
      <p className="text-sm font-medium">{title}</p>
      <p className="mx-auto mt-1 max-w-md text-xs text-gray-500">{text}</p>
    </div>
  );
}

function MethodMenu({ method, onPick }: { method: FetchMethod; onPick: (m: FetchMethod) => void }) {
  return (
    <div className="shrink-0">
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="outline" size="sm" className="h-9 w-24 justify-between font-mono">
            {method}
            <ChevronDown className="h-3.5 w-3.5" />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start" className="w-24 min-w-0 py-1">
          {FETCH_METHODS.map((m) => (
            <DropdownMenuItem key={m} className="font-mono text-xs" onClick={() => onPick(m)}>
              {m}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}

function ReplyView({ reply }: { reply: Reply }) {
  const [showHeaders, setShowHeaders] = useState(false);
  const { showToast } = useToast();
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center gap-3 text-sm">
        <span className={cn("rounded-full px-2.5 py-0.5 font-mono text-xs font-semibold", pillColours[statusClass(reply.status)])}>
          {reply.status} {reply.statusText}
        </span>
        <span className="text-gray-500">{reply.ms}ms</span>
        <span className="text-gray-500">{replySize(reply.size)}</span>
        {reply.headers.length > 0 && (
          <button type="button" className="text-xs text-gray-600 hover:underline" onClick={() => setShowHeaders(!showHeaders)}>
            Headers <span className="rounded-full bg-gray-100 px-1.5">{reply.headers.length}</span>
          </button>
        )}
        <CopyButton
          label="Copy response body"
          text={reply.body}
          className="ml-auto"
          onCopied={() => showToast("success", "Copied to clipboard")}
        />
      </div>
      {showHeaders && (
        <div className="rounded-md border border-gray-200 bg-gray-50 p-2 font-mono text-xs">
          {reply.headers.map(([name, value]) => (
            <div key={name}>
              {name}: {value}
            </div>
          ))}
        </div>
      )}
      {reply.body === "" ? (
        <p className="text-xs text-gray-500">Empty response body</p>
      ) : (
        <pre data-testid="do-fetch-body" className="max-h-80 overflow-auto rounded-md border border-gray-200 bg-gray-50 p-3 font-mono text-xs">
          {reply.body}
        </pre>
      )}
    </div>
  );
}

export function FetchTab({
  connectMode,
  port,
  live,
  projectPath,
  binding,
  instanceId,
}: {
  connectMode: boolean;
  projectPath: string;
  port: number | null;
  live: boolean;
  binding: string;
  instanceId: string;
}) {
  const [method, setMethod] = useState<FetchMethod>("GET");
  const [path, setPath] = useState("/");
  const [body, setBody] = useState("");
  const [sending, setSending] = useState(false);
  const [reply, setReply] = useState<Reply | null>(null);
  const [error, setError] = useState<string | null>(null);

  if (connectMode) {
    return (
      <Notice
        title="Not available in connect mode"
        text="Durable Object fetch requires DO bindings which are not available in connect mode. Switch to managed mode to send fetch requests."
      />
    );
  }
  if (port === null || !live) {
    return <Notice title="Worker not running" text="Start the worker to send requests to this DO" />;
  }

  const clearShown = () => {
    setReply(null);
    setError(null);
  };
  const send = async () => {
    setSending(true);
    clearShown();
    const started = performance.now();
    try {
      const response = await doFetch<RelayedReply>(projectPath, {
        binding,
        instanceId,
        path,
        method,
        contentType: "application/json",
        body: sendsBody(method, body) ? body : undefined,
      });
      const text = response.body ?? "";
      setReply({
        status: response.status,
        statusText: statusText(response.status, ""),
        headers: Object.entries(response.headers),
        body: prettyBody(text),
        ms: Math.round(performance.now() - started),
        size: new TextEncoder().encode(text).length,
      });
    } catch (failure) {
      setError(fetchFailureText(failureText(failure)));
    } finally {
      setSending(false);
    }
  };

  const bodyBytes = new TextEncoder().encode(body).length;
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center gap-2">
        <MethodMenu
          method={method}
          onPick={(m) => {
            setMethod(m);
            clearShown();
          }}
        />
        <div className="flex h-9 min-w-0 flex-1 items-center rounded-md border border-gray-300 bg-white px-2 font-mono text-sm focus-within:border-coral">
          <span className="text-gray-400">/</span>
          <input
            aria-label="Request path"
            className="min-w-0 flex-1 bg-transparent px-0.5 outline-none"
            placeholder="path"
            value={path.slice(1)}
            onChange={(event) => {
              setPath(`/${event.target.value}`);
              clearShown();
            }}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !sending) void send();
            }}
          />
        </div>
        <Button size="sm" className="h-9 shrink-0" disabled={sending} onClick={() => void send()}>
          {sending ? <Spinner /> : <Send className="h-3.5 w-3.5" />}
          Send
        </Button>
      </div>
      {method !== "GET" && method !== "DELETE" && (
        <div className="rounded-md border border-gray-200">
          <div className="flex justify-between border-b border-gray-200 px-3 py-1 text-xs text-gray-600">
            <span>Request Body</span>
            {body.trim() !== "" && <span>{bodyBytes}B</span>}
          </div>
          <textarea
            aria-label="Request body"
            className="h-24 w-full resize-y p-2 font-mono text-xs outline-none"
            placeholder='{"key": "value"}'
            value={body}
            onChange={(event) => {
              setBody(event.target.value);
              clearShown();
            }}
          />
        </div>
      )}
      {sending ? (
        <div className="flex justify-center p-6">
          <Spinner className="h-6 w-6 text-gray-400" />
        </div>
      ) : error !== null ? (
        <div role="alert" className="flex gap-3 rounded-md border border-red-200 bg-red-50 p-3 text-sm text-red-700">
          <span className="font-bold">!</span>
          <div>
            <div className="font-semibold">Request Failed</div>
            <div>{error}</div>
          </div>
        </div>
      ) : reply !== null ? (
        <ReplyView reply={reply} />
      ) : (
        <p className="p-6 text-center text-xs text-gray-500">Send a request to the DO&apos;s fetch() handler</p>
      )}
    </div>
  );
}
