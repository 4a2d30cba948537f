import { ChevronRight, Clock, Copy, Inbox, Layers, RefreshCw, Send } from "lucide-react";
import { useState } from "react";
import type { ReactNode } from "react";
import { isConnectMode, isUsable } from "../../components/devserver/records";
import { useToast } from "../../components/toast/toastContext";
import { Badge } from "../../components/ui/Badge";
import { Button } from "../../components/ui/Button";
import { ConfirmDialog } from "../../components/ui/ConfirmDialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../../components/ui/DropdownMenu";
import { EmptyState } from "../../components/ui/EmptyState";
import { firstLoadError, LoadFailure } from "../../components/ui/LoadFailure";
import { Spinner } from "../../components/ui/Spinner";
import { cn } from "../../components/ui/cn";
import { queueSend } from "../../lib/commands";
import { failureText } from "../../lib/errors";
import { selectActiveStatus, useProjectStore } from "../../stores/projectStore";
import type { QueueConsumer } from "../../stores/projectTypes";
import type { ViewProps } from "../types";
import { JsonEditor } from "./JsonEditor";
import { DEFAULT_MESSAGE, TEMPLATES, recordTime, withSent } from "./messages";
import type { SentMessage } from "./messages";
import { useClearQueueLogs, useQueueLogs } from "./useQueueLogs";

type Side = "producer" | "consumer";

function Notice({ title, text }: { title: string; text: string }) {
  return (
    <div className="flex flex-col items-center justify-center gap-1 p-8 text-center text-sm text-gray-500">
      <div className="font-medium text-gray-700">{title}</div>
      <div className="max-w-md">{text}</div>
    </div>
  );
}

function CopyButton({ text }: { text: string }) {
  const { showToast } = useToast();
  return (
    <button
      type="button"
      aria-label="Copy"
      className="rounded p-1 text-gray-400 opacity-0 hover:bg-gray-100 group-hover:opacity-100"
      onClick={() => void navigator.clipboard.writeText(text).then(() => showToast("success", "Copied to clipboard"))}
    >
      <Copy className="h-3.5 w-3.5" />
    </button>
  );
}

function Record({ badges, time, copy, body, lines }: { badges: ReactNode; time: number; copy: string; body: string; lines: number }) {
  return (
    <div className="group rounded-md border border-gray-200 p-3" data-testid="queue-record">
      <div className="mb-2 flex items-center gap-2 text-xs text-gray-500">
        {badges}
        <Clock className="h-3 w-3" /> {recordTime(time)}
        <span className="flex-1" />
        <CopyButton text={copy} />
      </div>
      <pre className="overflow-auto whitespace-pre-wrap break-all font-mono text-xs" style={{ maxHeight: `${lines * 1.4}rem` }}>
        {body}
      </pre>
    </div>
  );
}

export default function QueuesView({ project }: ViewProps) {
  const status = useProjectStore(selectActiveStatus);
  const live = isUsable(status);
  const connect = isConnectMode(status);
  const { showToast } = useToast();
  const { queueProducers: producers, queueConsumers: consumers } = project.bindings;

  const [side, setSide] = useState<Side | null>(producers.length > 0 ? "producer" : consumers.length > 0 ? "consumer" : null);
  const [producer, setProducer] = useState<string | null>(producers[0]?.binding ?? null);
  const [consumer, setConsumer] = useState<QueueConsumer | null>(producers.length > 0 ? null : (consumers[0] ?? null));
  const [tab, setTab] = useState<"producers" | "consumers">(producers.length > 0 || consumers.length === 0 ? "producers" : "consumers");
  const [text, setText] = useState(DEFAULT_MESSAGE);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState<SentMessage[]>([]);
  const [confirm, setConfirm] = useState<"sent" | "received" | null>(null);

  const polling = side === "consumer" && consumer !== null && live && !connect;
  const received = useQueueLogs(project.path, consumer?.queueName ?? null, polling);
  const clearing = useClearQueueLogs(project.path);

  if (producers.length === 0 && consumers.length === 0) {
    return (
      <EmptyState
        icon={Layers}
        title="No Queues"
        description="Add a queue producer binding to your wrangler.toml configuration to start sending messages."
        codeExample={'[[queues.producers]]\nbinding = "MY_QUEUE"\nqueue = "my-queue"'}
      />
    );
  }

  const chooseTab = (next: "producers" | "consumers") => {
    setTab(next);
    if (next === "producers" && side !== "producer" && producers[0]) {
      setSide("producer");
      setProducer(producers[0].binding);
      setConsumer(null);
    } else if (next === "consumers" && side !== "consumer" && consumers[0]) {
      setSide("consumer");
      setConsumer(consumers[0]);
      setProducer(null);
    }
  };

  const send = async () => {
    if (!producer) return;
    setSending(true);
    try {
      let message: unknown;
      try {
        message = JSON.parse(text);
      } catch (error) {
        showToast("error", failureText(error));
        return;
      }
      await queueSend(project.path, producer, message);
      setSent((log) => withSent(log, { queue: producer, message: text.trim(), timestamp: Date.now() }));
      showToast("success", "Message sent successfully");
    } catch (error) {
      showToast("error", failureText(error));
    } finally {
      setSending(false);
    }
  };

  const clearReceived = () =>
    clearing.mutate(undefined, {
      onSuccess: () => showToast("success", "Received messages cleared"),
      onError: () => showToast("error", "Failed to clear received messages"),
      onSettled: () => setConfirm(null),
    });

  const messages = received.data ?? [];
  const mine = sent.filter((record) => record.queue === producer);
  const title = side === "producer" ? producer : side === "consumer" ? consumer?.queueName : null;

  return (
    <div className="flex h-full flex-col">
      <header className="flex items-center gap-2 border-b border-gray-200 px-6 py-3 text-sm font-semibold">
        Queues{title && <span className="font-normal text-gray-500">/ {title}</span>}
        <span className="flex-1" />
        {side === "consumer" && consumer && !connect && (
          <Button variant="ghost" size="sm" disabled={received.isFetching} onClick={() => void received.refetch()}>
            <RefreshCw className={cn("h-3.5 w-3.5", received.isFetching && "animate-spin")} /> Refresh
          </Button>
        )}
      </header>
      <div className="flex min-h-0 flex-1">
        <aside className="w-56 shrink-0 overflow-auto border-r border-gray-200">
          <div className="flex border-b border-gray-200 text-sm" role="tablist">
            {(["producers", "consumers"] as const).map((name) => (
              <button
                key={name}
                type="button"
                role="tab"
                aria-selected={tab === name}
                onClick={() => chooseTab(name)}
                className={cn("flex flex-1 items-center justify-center gap-1 py-2", tab === name && "border-b-2 border-coral font-medium")}
              >
                {name === "producers" ? "Producers" : "Consumers"}
                <Badge variant="secondary">{name === "producers" ? producers.length : consumers.length}</Badge>
              </button>
            ))}
          </div>
          <div className="p-2">
            {tab === "producers" &&
              (producers.length === 0 ? (
                <div className="p-2 text-xs text-gray-500">No producers configured</div>
              ) : (
                producers.map((item) => {
                  const active = side === "producer" && producer === item.binding;
                  return (
                    <button
                      key={item.binding}
                      type="button"
                      onClick={() => {
                        setSide("producer");
                        setProducer(item.binding);
                        setConsumer(null);
                      }}
                      className={cn("flex w-full items-center gap-2 rounded-md px-2 py-2 text-left hover:bg-gray-50", active && "bg-coral-light")}
                    >
                      <div className="min-w-0 flex-1">
                        <div className={cn("truncate text-sm", active && "font-semibold")}>{item.binding}</div>
                        <div className="truncate text-xs text-gray-500">{item.queueName}</div>
                      </div>
                      <ChevronRight className="h-4 w-4 text-gray-400" />
                    </button>
                  );
                })
              ))}
            {tab === "consumers" &&
              (consumers.length === 0 ? (
                <div className="p-2 text-xs text-gray-500">No consumers configured</div>
              ) : (
                consumers.map((item) => {
                  const active = side === "consumer" && consumer?.queueName === item.queueName;
                  return (
                    <button
                      key={item.queueName}
                      type="button"
                      onClick={() => {
                        setSide("consumer");
                        setConsumer(item);
                        setProducer(null);
                      }}
                      className={cn("flex w-full items-center gap-2 rounded-md px-2 py-2 text-left hover:bg-gray-50", active && "bg-coral-light")}
                    >
                      <div className="min-w-0 flex-1">
                        <div className={cn("truncate text-sm", active && "font-semibold")}>{item.queueName}</div>
                        <div className="truncate text-xs text-gray-500">
                          batch: {item.maxBatchSize ?? 10} · retries: {item.maxRetries ?? 3}
                        </div>
                      </div>
                      <ChevronRight className="h-4 w-4 text-gray-400" />
                    </button>
                  );
                })
              ))}
          </div>
        </aside>
        <main className="min-w-0 flex-1 overflow-auto p-6">
          {side === null && <Notice title="Select a producer or consumer" text="Choose from the left panel to get started" />}
          {side === "producer" && connect && (
            <Notice
              title="Not available in connect mode"
              text="Queue messages cannot be sent or received in connect mode. Switch to managed mode to use queues."
            />
          )}
          {side === "producer" && !connect && (
            <div className="flex flex-col gap-4">
              <section className="rounded-lg border border-gray-200 p-4">
                <div className="mb-3 flex items-center gap-2">
                  <h3 className="text-sm font-semibold">Send Message</h3>
                  {producer && <Badge variant="secondary">{producer}</Badge>}
                  <span className="flex-1" />
                  <DropdownMenu>
                    <DropdownMenuTrigger asChild>
                      <Button variant="ghost" size="sm">
                        Templates
                      </Button>
                    </DropdownMenuTrigger>
                    <DropdownMenuContent>
                      {TEMPLATES.map((template) => (
                        <DropdownMenuItem key={template.name} onClick={() => setText(template.text)}>
                          {template.name}
                        </DropdownMenuItem>
                      ))}
                    </DropdownMenuContent>
                  </DropdownMenu>
                  <Button variant="ghost" size="sm" onClick={() => setText(DEFAULT_MESSAGE)}>
                    Reset
                  </Button>
                </div>
                <JsonEditor value={text} onChange={setText} height={160} placeholder="Enter JSON message..." />
                <div className="mt-3 flex justify-end">
                  <Button disabled={sending || !producer} onClick={() => void send()}>
                    {sending ? <Spinner className="h-4 w-4" /> : <Send className="h-4 w-4" />} Send Message
                  </Button>
                </div>
              </section>
              <section className="rounded-lg border border-gray-200 p-4">
                <div className="mb-3 flex items-center gap-2">
                  <h3 className="text-sm font-semibold">Sent Messages</h3>
                  {mine.length > 0 && <Badge variant="secondary">{mine.length}</Badge>}
                  <span className="flex-1" />
                  {mine.length > 0 && (
                    <Button variant="ghost" size="sm" onClick={() => setConfirm("sent")}>
                      Clear
                    </Button>
                  )}
                </div>
                {mine.length === 0 ? (
                  <Notice title="No messages sent yet" text="Compose a message above and click Send" />
                ) : (
                  <div className="flex flex-col gap-2">
                    {mine.map((record) => (
                      <Record
                        key={record.timestamp + record.message}
                        badges={<Badge variant="secondary">{record.queue}</Badge>}
                        time={record.timestamp}
                        copy={record.message}
                        body={record.message}
                        lines={4}
                      />
                    ))}
                  </div>
                )}
              </section>
            </div>
          )}
          {side === "consumer" && consumer && (
            <div className="flex flex-col gap-4">
              <section className="rounded-lg border border-gray-200 p-4">
                <h3 className="mb-3 text-sm font-semibold">Consumer: {consumer.queueName}</h3>
                <div className="grid grid-cols-4 gap-3">
                  {[
                    ["Batch Size", String(consumer.maxBatchSize ?? 10)],
                    ["Timeout", `${consumer.maxBatchTimeout ?? 30}s`],
                    ["Retries", String(consumer.maxRetries ?? 3)],
                    ...(consumer.deadLetterQueue ? [["DLQ", consumer.deadLetterQueue]] : []),
                  ].map(([label, value]) => (
                    <div key={label} className="rounded-md bg-gray-50 p-3">
                      <div className="text-xs text-gray-500">{label}</div>
                      <div className="font-mono text-sm">{value}</div>
                    </div>
                  ))}
                </div>
              </section>
              <section className="rounded-lg border border-gray-200 p-4">
                <div className="mb-3 flex items-center gap-2">
                  <h3 className="text-sm font-semibold">Received Messages</h3>
                  {!connect && messages.length > 0 && <Badge variant="secondary">{messages.length}</Badge>}
                  <span className="flex-1" />
                  {!connect && messages.length > 0 && (
                    <Button variant="destructive" size="sm" onClick={() => setConfirm("received")}>
                      Clear
                    </Button>
                  )}
                </div>
                {connect ? (
                  <Notice
                    title="Not available in connect mode"
                    text="Queue messages are not received in connect mode. Switch to managed mode to view consumed messages."
                  />
                ) : received.isLoading && messages.length === 0 ? (
                  <div className="flex justify-center p-6">
                    <Spinner />
                  </div>
                ) : firstLoadError(received) ? (
                  <LoadFailure what="received messages" error={received.error} onRetry={() => void received.refetch()} />
                ) : messages.length === 0 ? (
                  <div className="flex flex-col items-center gap-1 p-6 text-center text-sm text-gray-500">
                    <Inbox className="h-6 w-6" />
                    <div className="font-medium text-gray-700">No messages received</div>
                    <div>Messages sent to your queue consumer will appear here</div>
                  </div>
                ) : (
                  <div className="flex flex-col gap-2">
                    {messages.map((message) => (
                      <Record
                        key={message.id}
                        badges={
                          <>
                            <Badge variant="secondary">{message.queue}</Badge>
                            <Badge variant="outline">Attempt {message.attempts}</Badge>
                          </>
                        }
                        time={message.timestamp}
                        copy={message.body}
                        body={message.body}
                        lines={6}
                      />
                    ))}
                  </div>
                )}
              </section>
            </div>
          )}
        </main>
      </div>
      <ConfirmDialog
        isOpen={confirm === "sent"}
        onClose={() => setConfirm(null)}
        onConfirm={() => {
          setSent([]);
          showToast("success", "Sent messages cleared");
          setConfirm(null);
        }}
        title="Clear Sent Messages?"
        description="This will clear all sent messages from the log. This action cannot be undone."
        confirmText="Clear"
        cancelText="Cancel"
        variant="danger"
      />
      <ConfirmDialog
        isOpen={confirm === "received"}
        onClose={() => setConfirm(null)}
        onConfirm={clearReceived}
        title="Clear Received Messages?"
        description="This will clear all received queue messages from the log. This action cannot be undone."
        confirmText="Clear"
        cancelText="Cancel"
        variant="danger"
        loading={clearing.isPending}
      />
    </div>
  );
}
