import { Check, ChevronRight, Copy, Loader2, Play, Search, Workflow, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { isConnectMode, isUsable } from "../../components/devserver/records";
import { useToast } from "../../components/toast/toastContext";
import { Badge } from "../../components/ui/Badge";
import { Button } from "../../components/ui/Button";
import { EmptyState } from "../../components/ui/EmptyState";
import { firstLoadError, LoadFailure } from "../../components/ui/LoadFailure";
import { Spinner } from "../../components/ui/Spinner";
import { Tooltip } from "../../components/ui/Tooltip";
import { cn } from "../../components/ui/cn";
import { workflowCreate } from "../../lib/commands";
import { failureText } from "../../lib/errors";
import { selectActiveStatus, useProjectStore } from "../../stores/projectStore";
import type { ViewProps } from "../types";
import { CreateInstanceDialog } from "./CreateInstanceDialog";
import { formatRelativeTime, mergeRefresh, samplePayload, statusLook, visibleInstances } from "./instances";
import type { WorkflowInstance } from "./instances";
import { loadPage, useFirstPage } from "./useInstances";

function StatusBadge({ status, withIcon = false }: { status: string; withIcon?: boolean }) {
  const look = statusLook(status);
  const Icon = look.icon;
  return (
    <span data-testid="workflow-status" className={cn("inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[11px] font-medium", look.className)}>
      {withIcon && <Icon className={cn("h-3 w-3", look.spin && "animate-spin")} />}
      {look.label}
    </span>
  );
}

function useCopiedId() {
  const [copied, setCopied] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const copy = (id: string) => {
    void navigator.clipboard.writeText(id).then(() => {
      setCopied(id);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(null), 1500);
    });
  };
  return { copied, copy };
}

function Details({ instance, binding, copied, copy }: { instance: WorkflowInstance; binding: string; copied: string | null; copy: (id: string) => void }) {
  const { status, output, error } = instance.status;
  return (
    <div className="flex flex-col gap-5 p-6">
      <div>
        <div className="flex items-center gap-2">
          <span className="font-semibold">{binding}</span>
          <StatusBadge status={status} withIcon />
        </div>
        <div className="mt-1 flex items-center gap-1 font-mono text-xs text-gray-500">
          {instance.id}
          <button type="button" aria-label="Copy ID" className="rounded p-1 hover:bg-gray-100" onClick={() => copy(instance.id)}>
            {copied === instance.id ? <Check className="h-3 w-3 text-green-600" /> : <Copy className="h-3 w-3" />}
          </button>
        </div>
      </div>
      <div>
        <div className="text-xs font-medium text-gray-500">Created</div>
        <div className="text-sm">{new Date(instance.createdAt).toLocaleString()}</div>
      </div>
      {(error !== null || status === "errored") && (
        <div>
          <div className="text-xs font-medium text-gray-500">Error</div>
          {error !== null ? (
            <div className="rounded-md bg-red-50 p-2 font-mono text-xs text-red-700">{error}</div>
          ) : (
            <div className="text-sm text-red-700">
              Workflow failed. Check <b>Console Logs</b> for error details
              <div className="text-xs text-gray-500">(Local wrangler dev does not include error details in status response)</div>
            </div>
          )}
        </div>
      )}
      {output !== null && output !== undefined && (
        <div>
          <div className="text-xs font-medium text-gray-500">Output</div>
          <pre className="overflow-auto rounded-md bg-gray-50 p-2 font-mono text-xs">{JSON.stringify(output, null, 2)}</pre>
        </div>
      )}
    </div>
  );
}

export default function WorkflowsView({ project }: ViewProps) {
  const status = useProjectStore(selectActiveStatus);
  const live = isUsable(status);
  const connect = isConnectMode(status);
  const { showToast } = useToast();
  const workflows = project.bindings.workflows;

  const [binding, setBinding] = useState<string | null>(workflows[0]?.binding ?? null);
  const [instances, setInstances] = useState<WorkflowInstance[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [total, setTotal] = useState(0);
  const [more, setMore] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);
  const [search, setSearch] = useState("");
  const [dialogOpen, setDialogOpen] = useState(false);
  const [payload, setPayload] = useState(() => samplePayload(workflows[0]?.binding ?? ""));
  const [payloadError, setPayloadError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const { copied, copy } = useCopiedId();
  // The next page that arrives replaces the list (a first-page load) rather
  // than merging into it (a timed refresh).
  const fresh = useRef(true);

  const page = useFirstPage(project.path, binding, live);
  useEffect(() => {
    const data = page.data;
    if (!data) return;
    if (fresh.current) {
      fresh.current = false;
      setInstances(data.instances);
      setMore(data.has_more);
      setSelectedId((id) => (data.instances.some((i) => i.id === id) ? id : (data.instances[0]?.id ?? null)));
    } else {
      setInstances((list) => mergeRefresh(list, data.instances));
      setSelectedId((id) => id ?? data.instances[0]?.id ?? null);
    }
    setTotal(data.total);
  }, [page.data, page.dataUpdatedAt]);
  useEffect(() => {
    if (page.error) console.error(fresh.current ? "Failed to fetch instances:" : "Failed to soft refresh instances:", page.error);
  }, [page.error, page.errorUpdatedAt]);

  if (workflows.length === 0) {
    return (
      <EmptyState
        icon={Workflow}
        title="No Workflows"
        description="Add a workflow binding to your wrangler.toml configuration to get started."
        codeExample={'[[workflows]]\nbinding = "MY_WORKFLOW"\nname = "my-workflow"\nclass_name = "MyWorkflow"'}
      />
    );
  }

  const workflow = workflows.find((w) => w.binding === binding) ?? null;
  const visible = binding ? visibleInstances(instances, binding, search) : [];
  const selected = instances.find((i) => i.id === selectedId) ?? null;

  const choose = (next: string) => {
    fresh.current = true;
    setBinding(next);
    setPayload(samplePayload(next));
    setPayloadError(null);
    setSelectedId(null);
    setSearch("");
    setInstances([]);
    setTotal(0);
    setMore(false);
  };

  const loadMore = async () => {
    if (!binding || !live || loadingMore) return;
    setLoadingMore(true);
    try {
      const next = await loadPage(project.path, binding, instances.length);
      setInstances((list) => [...list, ...next.instances]);
      setMore(next.has_more);
      setTotal(next.total);
    } catch (error) {
      console.error("Failed to load more instances:", error);
    } finally {
      setLoadingMore(false);
    }
  };

  const openDialog = () => {
    if (!binding) return;
    setPayload(samplePayload(binding));
    setPayloadError(null);
    setDialogOpen(true);
  };

  const create = async () => {
    if (!binding || !live) return;
    let value: unknown;
    try {
      value = JSON.parse(payload);
    } catch {
      setPayloadError("Invalid JSON");
      return;
    }
    setPayloadError(null);
    setCreating(true);
    try {
      const created = await workflowCreate<{ id: string }>(project.path, binding, value);
      fresh.current = true;
      const reloaded = await page.refetch();
      if (reloaded.data?.instances.some((i) => i.id === created.id)) setSelectedId(created.id);
      setDialogOpen(false);
      showToast("success", `Workflow instance created: ${created.id.slice(0, 8)}...`);
    } catch (error) {
      showToast("error", `Failed to create workflow: ${failureText(error)}`);
    } finally {
      setCreating(false);
    }
  };

  const createButton = (
    <Button variant="ghost" size="sm" disabled={!live || connect} onClick={openDialog}>
      <Play className="h-3.5 w-3.5" /> Create
    </Button>
  );

  return (
    <div className="flex h-full flex-col">
      <header className="flex items-center gap-2 border-b border-gray-200 px-6 py-3 text-sm font-semibold">
        Workflows
        {binding && <span className="font-normal text-gray-500">/ {binding}</span>}
        {selected && <span className="truncate font-mono font-normal text-gray-500">/ {selected.id}</span>}
        <span className="flex-1" />
        {binding && (connect ? <Tooltip content="Not available in connect mode">{createButton}</Tooltip> : createButton)}
      </header>
      <div className="flex min-h-0 flex-1">
        <aside className="w-56 shrink-0 overflow-auto border-r border-gray-200 p-3">
          <div className="mb-2 flex items-center gap-2 px-2 text-xs font-semibold uppercase text-gray-500">
            Workflows <Badge variant="secondary">{workflows.length}</Badge>
          </div>
          {workflows.map((item) => {
            const active = item.binding === binding;
            return (
              <button
                key={item.binding}
                type="button"
                onClick={() => choose(item.binding)}
                className={cn("flex w-full items-center gap-2 rounded-md px-2 py-2 text-left hover:bg-gray-50", active && "bg-coral-light")}
              >
                <div className="min-w-0 flex-1">
                  <div className={cn("truncate text-sm", active && "font-semibold")}>{item.binding}</div>
                  <div className="truncate text-xs text-gray-500">{item.className}</div>
                </div>
                {active && <ChevronRight className="h-4 w-4 text-gray-400" />}
              </button>
            );
          })}
        </aside>
        <section className="flex w-64 shrink-0 flex-col border-r border-gray-200">
          <div className="flex items-center gap-2 px-4 pt-3 text-xs font-semibold uppercase text-gray-500">
            Instances
            {page.isFetching && !fresh.current && <Loader2 className="h-3 w-3 animate-spin" />}
            {total > 0 && <Badge variant="secondary">{total}</Badge>}
          </div>
          {binding && instances.length > 0 && (
            <div className="relative mx-3 mt-2">
              <Search className="absolute left-2 top-2 h-3.5 w-3.5 text-gray-400" />
              <input
                className="w-full rounded-md border border-gray-200 py-1 pl-7 pr-7 text-xs"
                placeholder="Search by ID…"
                value={search}
                onChange={(event) => setSearch(event.target.value)}
              />
              {search !== "" && (
                <button type="button" aria-label="Clear search" className="absolute right-2 top-1.5" onClick={() => setSearch("")}>
                  <X className="h-3.5 w-3.5 text-gray-400" />
                </button>
              )}
            </div>
          )}
          <div className="min-h-0 flex-1 overflow-auto p-2">
            {!binding ? (
              <div className="flex flex-col items-center p-6 text-sm text-gray-500">
                <Workflow className="mb-2 h-6 w-6" /> Select a workflow
              </div>
            ) : page.isLoading && visible.length === 0 ? (
              <div className="flex justify-center p-6">
                <Spinner />
              </div>
            ) : visible.length === 0 && firstLoadError(page) ? (
              <LoadFailure what="instances" error={page.error} onRetry={() => void page.refetch()} />
            ) : visible.length === 0 ? (
              <div className="p-6 text-center text-sm text-gray-500">
                <div className="font-medium text-gray-700">No instances yet</div>
                <div>Click Create to start one</div>
              </div>
            ) : (
              <>
                {visible.map((instance) => {
                  const active = instance.id === selectedId;
                  return (
                    <div
                      key={instance.id}
                      role="button"
                      tabIndex={0}
                      data-testid="workflow-instance"
                      onClick={() => setSelectedId(instance.id)}
                      onKeyDown={(event) => event.key === "Enter" && setSelectedId(instance.id)}
                      className={cn("cursor-pointer rounded-md px-2 py-2 hover:bg-gray-50", active && "bg-coral-light")}
                    >
                      <div className="flex items-center gap-1">
                        <span className={cn("truncate font-mono text-xs", active && "font-semibold")}>{instance.id}</span>
                        <button
                          type="button"
                          aria-label="Copy ID"
                          className="rounded p-0.5 hover:bg-gray-200"
                          onClick={(event) => {
                            event.stopPropagation();
                            copy(instance.id);
                          }}
                        >
                          {copied === instance.id ? <Check className="h-3 w-3 text-green-600" /> : <Copy className="h-3 w-3 text-gray-400" />}
                        </button>
                      </div>
                      <div className="mt-1 flex items-center gap-2 text-xs text-gray-500">
                        <StatusBadge status={instance.status.status} />
                        {formatRelativeTime(instance.createdAt)}
                      </div>
                    </div>
                  );
                })}
                {more && (
                  <Button variant="ghost" size="sm" className="mt-1 w-full" disabled={loadingMore} onClick={() => void loadMore()}>
                    {loadingMore ? (
                      <>
                        <Spinner className="h-3.5 w-3.5" /> Loading...
                      </>
                    ) : (
                      `Load more (${total - visible.length} remaining)`
                    )}
                  </Button>
                )}
              </>
            )}
          </div>
        </section>
        <main className="min-w-0 flex-1 overflow-auto">
          {selected && binding ? (
            <Details instance={selected} binding={binding} copied={copied} copy={copy} />
          ) : (
            <div className="flex h-full flex-col items-center justify-center text-sm text-gray-500">
              <div className="font-medium text-gray-700">Select an instance</div>
              <div>to view details</div>
            </div>
          )}
        </main>
      </div>
      {workflow && (
        <CreateInstanceDialog
          open={dialogOpen}
          onClose={() => setDialogOpen(false)}
          workflow={workflow}
          payload={payload}
          onPayloadChange={(text) => {
            setPayload(text);
            setPayloadError(null);
          }}
          error={payloadError}
          creating={creating}
          onCreate={() => void create()}
        />
      )}
    </div>
  );
}
