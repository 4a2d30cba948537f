import { ChevronDown, KeyRound, Plus, Search, Trash2, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useToast } from "../../components/toast/toastContext";
import { StorageLayout } from "../../components/storage/StorageLayout";
import { Badge } from "../../components/ui/Badge";
import { BindingList } from "../../components/ui/BindingList";
import { Button } from "../../components/ui/Button";
import { Checkbox } from "../../components/ui/Checkbox";
import { ConfirmDialog } from "../../components/ui/ConfirmDialog";
import { EmptyState } from "../../components/ui/EmptyState";
import { IconButton } from "../../components/ui/IconButton";
import { Input } from "../../components/ui/Input";
import { LoadFailure } from "../../components/ui/LoadFailure";
import { Spinner } from "../../components/ui/Spinner";
import { useDebounced } from "../../hooks/useDebounced";
import { kvDelete, kvGet, kvPut } from "../../lib/commands";
import { failureText } from "../../lib/errors";
import type { ViewProps } from "../types";
import { AddKeyDialog, EditEntryDialog } from "./KvDialogs";
import { KvColumns, KvRowBlock } from "./KvRows";
import type { RowActions } from "./KvRows";
import { bulkDeleteDescription, deletedMessage } from "./kv";
import type { KvEntry } from "./kv";
import { useKvEntries } from "./useKv";

const EXAMPLE = ["[[kv_namespaces]]", 'binding = "MY_KV"', 'id = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"'].join("\n");

interface Overwrite {
  key: string;
  answer: (yes: boolean) => void;
}

export default function KvView({ project }: ViewProps) {
  const bindings = project.bindings.kvNamespaces;
  const { showToast } = useToast();
  const [namespace, setNamespace] = useState<string | null>(bindings[0]?.binding ?? null);
  const [filter, setFilter] = useState("");
  const [prefix, setPrefix] = useDebounced(filter);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<KvEntry | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  // The keys the bulk-delete dialog names, fixed when it opens: a selection
  // cleared behind it (a filter typed a moment before) changes nothing it does.
  const [bulkDeleting, setBulkDeleting] = useState<{ namespace: string; keys: string[] } | null>(null);
  const [busy, setBusy] = useState(false);
  const [overwrite, setOverwrite] = useState<Overwrite | null>(null);
  const listed = useKvEntries(project.path, namespace, prefix);
  const path = project.path;

  useEffect(() => {
    if (namespace === null || !bindings.some((b) => b.binding === namespace)) setNamespace(bindings[0]?.binding ?? null);
  }, [bindings, namespace]);
  // A new namespace or prefix starts the selection afresh.
  const scope = `${namespace}\u0000${prefix}`;
  const lastScope = useRef(scope);
  useEffect(() => {
    if (lastScope.current !== scope) setSelection(new Set());
    lastScope.current = scope;
  }, [scope]);

  const actions = useMemo<RowActions>(
    () => ({
      toggle: (key) =>
        setSelection((current) => {
          const next = new Set(current);
          if (next.has(key)) next.delete(key);
          else next.add(key);
          return next;
        }),
      copy: (text, message) => {
        navigator.clipboard.writeText(text).then(
          () => showToast("success", message),
          () => showToast("error", "Failed to copy to clipboard"),
        );
      },
      edit: setEditing,
      remove: setDeleting,
    }),
    [showToast],
  );
  const offsets = useMemo(() => {
    let row = 0;
    return listed.pages.map((page) => {
      const first = row;
      row += page.length;
      return first;
    });
  }, [listed.pages]);

  if (bindings.length === 0) {
    return (
      <EmptyState
        icon={KeyRound}
        title="No KV Namespaces"
        description="Add a KV namespace binding to your wrangler.toml configuration to start storing key-value data."
        codeExample={EXAMPLE}
      />
    );
  }

  const fail = (error: unknown) => showToast("error", failureText(error));
  const chooseNamespace = (next: string) => {
    setNamespace(next);
    setFilter("");
    setPrefix("");
  };
  const refresh = () => {
    setSelection(new Set());
    void listed.reload();
  };

  const add = async (key: string, value: string) => {
    if (!namespace) return false;
    try {
      await kvPut(path, namespace, key, value);
    } catch (error) {
      fail(error);
      return false;
    }
    showToast("success", "Key added successfully");
    void listed.reload();
    return true;
  };

  // Asks before a rename replaces a key that already holds a value.
  const confirmOverwrite = async (key: string): Promise<boolean> => {
    if (!namespace) return false;
    const existing = await kvGet(path, namespace, key);
    if (existing === null) return true;
    return new Promise((answer) => setOverwrite({ key, answer }));
  };

  const save = async (entry: KvEntry, newKey: string, value: string) => {
    if (!namespace || entry.value.kind !== "text") return false;
    const rename = newKey !== entry.key;
    try {
      if (rename && !(await confirmOverwrite(newKey))) return false;
      await kvPut(path, namespace, newKey, value);
      if (rename) await kvDelete(path, namespace, entry.key);
    } catch (error) {
      fail(error);
      return false;
    }
    const updated: KvEntry = { key: newKey, value: { kind: "text", text: value } };
    listed.edit((entries) =>
      entries
        .filter((e) => !rename || e.key !== newKey)
        .map((e) => (e.key === entry.key ? updated : e)),
    );
    showToast("success", "Entry updated successfully");
    return true;
  };

  const deleteOne = async () => {
    if (!namespace || deleting === null) return;
    setBusy(true);
    try {
      await kvDelete(path, namespace, deleting);
      const gone = deleting;
      listed.edit((entries) => entries.filter((e) => e.key !== gone));
      showToast("success", "Key deleted successfully");
    } catch (error) {
      fail(error);
    } finally {
      setBusy(false);
      setDeleting(null);
    }
  };

  const deleteSelected = async () => {
    if (bulkDeleting === null) return;
    const { namespace: from, keys } = bulkDeleting;
    setBusy(true);
    let deleted = 0;
    try {
      for (const key of keys) {
        await kvDelete(path, from, key);
        deleted += 1;
      }
      showToast("success", deletedMessage(deleted));
    } catch (error) {
      fail(error);
    } finally {
      const gone = new Set(keys.slice(0, deleted));
      if (from === namespace) listed.edit((entries) => entries.filter((e) => !gone.has(e.key)));
      setSelection((current) => new Set([...current].filter((key) => !gone.has(key))));
      setBusy(false);
      setBulkDeleting(null);
    }
  };

  const entries = listed.entries;
  const allSelected = entries.length > 0 && entries.every((e) => selection.has(e.key));

  return (
    <StorageLayout
      root="KV"
      path={namespace ? [namespace] : []}
      onRefresh={refresh}
      refreshing={listed.loading}
      canRefresh={namespace !== null}
      side={
        <BindingList icon={KeyRound} title="Namespaces" bindings={bindings} selected={namespace} onSelect={(b) => chooseNamespace(b.binding)} />
      }
    >
      <div className="flex items-center gap-2 border-b border-gray-200 px-3 py-2" data-testid="kv-toolbar">
        <div className="relative w-64 min-w-0">
          <Search className="pointer-events-none absolute left-2 top-2.5 h-4 w-4 text-gray-400" />
          <Input className="pl-7 pr-7" placeholder="Filter by prefix..." value={filter} onChange={(e) => setFilter(e.target.value)} />
          {filter !== "" && (
            <IconButton label="Clear filter" icon={X} iconClassName="h-3.5 w-3.5" className="absolute right-2 top-2.5 rounded text-gray-500" onClick={() => setFilter("")} />
          )}
        </div>
        {!listed.error && <Badge variant="secondary">{entries.length} entries</Badge>}
        {selection.size > 0 && (
          <Badge variant="info" className="gap-1">
            {selection.size} selected
            <IconButton label="Clear selection" icon={X} iconClassName="h-3 w-3" className="rounded-full" onClick={() => setSelection(new Set())} />
          </Badge>
        )}
        <div className="ml-auto flex items-center gap-2">
          {selection.size > 0 && (
            <Button
              variant="destructive"
              size="sm"
              onClick={() => namespace && setBulkDeleting({ namespace, keys: [...selection] })}
            >
              <Trash2 className="h-3.5 w-3.5" /> Delete
            </Button>
          )}
          <Button size="sm" disabled={!namespace} onClick={() => setAdding(true)}>
            <Plus className="h-3.5 w-3.5" /> Add Key
          </Button>
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-auto">
        {!namespace ? (
          <p className="p-8 text-center text-sm text-gray-500">Select a namespace</p>
        ) : listed.loading ? (
          <p className="flex items-center justify-center gap-2 p-8 text-sm text-gray-500"><Spinner /> Loading keys...</p>
        ) : listed.error ? (
          <LoadFailure what="keys" error={listed.error} onRetry={refresh} />
        ) : entries.length === 0 ? (
          <p className="p-8 text-center text-sm text-gray-500">No keys found</p>
        ) : (
          <div data-testid="kv-table">
            <table className="sticky top-0 z-10 w-full table-fixed bg-gray-50 text-left text-sm text-gray-600">
              <KvColumns />
              <thead>
                <tr>
                  <th className="px-3 py-2">
                    <Checkbox
                      aria-label="Select all"
                      checked={allSelected}
                      onCheckedChange={() => setSelection(allSelected ? new Set() : new Set(entries.map((e) => e.key)))}
                    />
                  </th>
                  <th className="px-3 py-2 font-medium">Key</th>
                  <th className="px-3 py-2 font-medium">Value</th>
                  <th className="px-3 py-2 font-medium">Actions</th>
                </tr>
              </thead>
            </table>
            {listed.pages.map((page, i) => (
              <KvRowBlock key={i} entries={page} offset={offsets[i] ?? 0} selection={selection} actions={actions} />
            ))}
          </div>
        )}
        {listed.hasMore && namespace && !listed.loading && (
          <div className="flex justify-center p-3">
            <Button variant="outline" size="sm" disabled={listed.loadingMore} onClick={listed.loadMore}>
              {listed.loadingMore ? (
                <>
                  <Spinner /> Loading...
                </>
              ) : (
                <>
                  Load More <ChevronDown className="h-3.5 w-3.5" />
                </>
              )}
            </Button>
          </div>
        )}
      </div>
      <AddKeyDialog isOpen={adding} onClose={() => setAdding(false)} onAdd={add} />
      <EditEntryDialog entry={editing} onClose={() => setEditing(null)} onSave={save} />
      <ConfirmDialog
        isOpen={deleting !== null}
        onClose={() => setDeleting(null)}
        onConfirm={() => void deleteOne()}
        title="Delete Key?"
        description={`This will permanently delete "${deleting ?? ""}" from the namespace. This action cannot be undone.`}
        confirmText="Delete"
        variant="danger"
        loading={busy}
      />
      <ConfirmDialog
        isOpen={bulkDeleting !== null}
        onClose={() => setBulkDeleting(null)}
        onConfirm={() => void deleteSelected()}
        title="Delete Selected Keys?"
        description={bulkDeleteDescription(bulkDeleting?.keys.length ?? 0)}
        confirmText="Delete"
        variant="danger"
        loading={busy}
      />
      <ConfirmDialog
        isOpen={overwrite !== null}
        onClose={() => {
          overwrite?.answer(false);
          setOverwrite(null);
        }}
        onConfirm={() => {
          overwrite?.answer(true);
          setOverwrite(null);
        }}
        title="Overwrite Key?"
        description={`A key named "${overwrite?.key ?? ""}" already exists. Renaming onto it replaces its value.`}
        confirmText="Overwrite"
        variant="warning"
        zIndex={60}
      />
    </StorageLayout>
  );
}
