import { ChevronRight, FileCode, KeyRound, Loader2, Plus, RefreshCw } from "lucide-react";
import { useState } from "react";
import { Badge } from "../../components/ui/Badge";
import type { BadgeVariant } from "../../components/ui/Badge";
import { Button } from "../../components/ui/Button";
import { ConfirmDialog } from "../../components/ui/ConfirmDialog";
import { EmptyState } from "../../components/ui/EmptyState";
import { IconButton } from "../../components/ui/IconButton";
import { Spinner } from "../../components/ui/Spinner";
import { Table, TableBody, TableHead, TableHeader, TableRow } from "../../components/ui/Table";
import { cn } from "../../components/ui/cn";
import { firstLoadError, LoadFailure } from "../../components/ui/LoadFailure";
import { failureText } from "../../lib/errors";
import type { ViewProps } from "../types";
import { VariableEditor } from "./VariableEditor";
import type { EditorTarget } from "./VariableEditor";
import { VariableRowView } from "./VariableRowView";
import { definedLine, sourcesOf, varCount } from "./envVars";
import type { Source, SourceId, VarRow } from "./envVars";
import { useVariableEdit, useVariableLists } from "./useEnvironment";

const look: Record<SourceId, { icon: typeof FileCode; badge: BadgeVariant; empty: [string, string] }> = {
  toml: {
    icon: FileCode,
    badge: "info",
    empty: ["No variables in config", "Add [vars] to your wrangler.toml"],
  },
  devvars: {
    icon: KeyRound,
    badge: "default",
    empty: ["No local secrets defined", "Create a .dev.vars file in your project root"],
  },
};

function SourceButton({ source, active, onSelect }: { source: Source; active: boolean; onSelect: () => void }) {
  const Icon = look[source.id].icon;
  return (
    <button
      type="button"
      aria-pressed={active}
      className={cn(
        "flex w-full items-center gap-2.5 rounded-md px-2.5 py-2 text-left",
        active ? "bg-white shadow-sm ring-1 ring-gray-200" : "hover:bg-gray-100",
      )}
      onClick={onSelect}
    >
      <Icon className="h-4 w-4 shrink-0 text-gray-500" />
      <span className="min-w-0 flex-1">
        <span className={cn("block truncate text-sm", active && "font-semibold")}>{source.label}</span>
        <span className="block text-xs text-gray-500">
          {source.subtitle} · {varCount(source.rows.length)}
        </span>
      </span>
      {active && <ChevronRight className="h-4 w-4 text-gray-400" />}
    </button>
  );
}

function DeleteConfirm({ row, projectPath, onClose }: { row: VarRow; projectPath: string; onClose: () => void }) {
  const remove = useVariableEdit(projectPath);
  return (
    <ConfirmDialog
      isOpen
      title="Delete Variable"
      description={
        <>
          Delete every entry named <span className="font-mono">{row.key}</span> from .dev.vars?
          {remove.isError && (
            <span role="alert" className="mt-2 block text-red-600">
              {failureText(remove.error)}
            </span>
          )}
        </>
      }
      confirmText="Delete"
      variant="danger"
      loading={remove.isPending}
      onClose={onClose}
      onConfirm={() => remove.mutate({ kind: "delete", key: row.key }, { onSuccess: onClose })}
    />
  );
}

export default function SecretsVariablesView({ project }: ViewProps) {
  const { toml, env, refreshing, refresh } = useVariableLists(project.path);
  const [activeId, setActiveId] = useState<SourceId>("toml");
  const [revealed, setRevealed] = useState<ReadonlySet<string>>(new Set());
  const [editor, setEditor] = useState<EditorTarget | null>(null);
  const [deleting, setDeleting] = useState<VarRow | null>(null);

  const sources = sourcesOf(toml.data, env.data);
  const active = sources.find((s) => s.id === activeId) ?? sources[0];
  const loading = activeId === "toml" ? toml.isLoading : env.isLoading;
  const loadError = firstLoadError(active.id === "toml" ? toml : env);
  const initialLoad = toml.isLoading || env.isLoading;
  const editable = active.id === "devvars";
  const Icon = look[active.id].icon;

  const selectSource = (id: SourceId) => {
    setActiveId(id);
    setRevealed(new Set());
  };
  const toggleReveal = (key: string) =>
    setRevealed((keys) => {
      const next = new Set(keys);
      if (!next.delete(key)) next.add(key);
      return next;
    });

  return (
    <div className="flex h-full flex-col">
      <header className="flex items-center gap-2 border-b border-gray-200 px-6 py-3 text-sm">
        <span className="font-semibold">Secrets &amp; Variables</span>
        <span className="text-gray-400">/</span>
        <span className="text-gray-600">{active.label}</span>
      </header>
      <div className="flex min-h-0 flex-1">
        <aside className="w-56 shrink-0 border-r border-gray-200 bg-gray-50 p-2">
          <div className="flex items-center gap-1.5 px-1 pb-2">
            <span className="text-[10px] font-semibold uppercase tracking-wider text-gray-400">Sources</span>
            {refreshing && <Loader2 aria-hidden className="h-3 w-3 animate-spin text-gray-400" />}
            <span className="flex-1" />
            <IconButton
              label="Refresh"
              title="Refresh"
              icon={RefreshCw}
              disabled={initialLoad}
              className="rounded p-1 text-gray-500 hover:bg-gray-200 disabled:opacity-50"
              iconClassName={cn("h-3.5 w-3.5", initialLoad && "animate-spin")}
              onClick={() => void refresh()}
            />
          </div>
          <div className="space-y-1">
            {sources.map((source) => (
              <SourceButton
                key={source.id}
                source={source}
                active={source.id === active.id}
                onSelect={() => selectSource(source.id)}
              />
            ))}
          </div>
        </aside>
        <section className="flex min-w-0 flex-1 flex-col">
          <div className="flex items-center gap-3 border-b border-gray-200 px-5 py-3">
            <Icon className="h-5 w-5 text-gray-500" />
            <div className="min-w-0 flex-1">
              <div className="flex items-center gap-2">
                <span className="truncate font-semibold">{active.label}</span>
                <Badge variant={look[active.id].badge}>{active.subtitle}</Badge>
              </div>
              <div className="text-xs text-gray-500">{definedLine(active.rows.length)}</div>
            </div>
            {editable && (
              <Button size="sm" onClick={() => setEditor({ kind: "add" })}>
                <Plus className="h-3.5 w-3.5" /> Add Variable
              </Button>
            )}
          </div>
          <div className="min-h-0 flex-1 overflow-auto">
            {loading && active.rows.length === 0 ? (
              <div className="flex justify-center p-10">
                <Spinner className="h-6 w-6 text-gray-400" />
              </div>
            ) : active.rows.length === 0 && loadError ? (
              <LoadFailure what="variables" error={loadError} onRetry={() => void refresh()} />
            ) : active.rows.length === 0 ? (
              <EmptyState icon={Icon} title={look[active.id].empty[0]} description={look[active.id].empty[1]} />
            ) : (
              <Table className="table-fixed">
                <TableHeader>
                  <TableRow className="hover:bg-transparent">
                    <TableHead className="w-2/5">Key</TableHead>
                    <TableHead>Value</TableHead>
                  </TableRow>
                </TableHeader>
                <TableBody>
                  {active.rows.map((row, index) => (
                    <VariableRowView
                      key={`${row.key}-${index}`}
                      row={row}
                      revealed={revealed}
                      actions={{
                        onToggleReveal: toggleReveal,
                        onEdit: editable ? (r) => setEditor({ kind: "edit", row: r }) : undefined,
                        onDelete: editable ? setDeleting : undefined,
                      }}
                    />
                  ))}
                </TableBody>
              </Table>
            )}
          </div>
        </section>
      </div>
      {editor && <VariableEditor target={editor} projectPath={project.path} onClose={() => setEditor(null)} />}
      {deleting && <DeleteConfirm row={deleting} projectPath={project.path} onClose={() => setDeleting(null)} />}
    </div>
  );
}
