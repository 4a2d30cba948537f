import { Server } from "lucide-react";
import { useMemo, useState } from "react";
import { StorageLayout } from "../../components/storage/StorageLayout";
import { DataTable, SqlEditor } from "../../components/sql";
import { keyColumn } from "../../components/sql/tableModel";
import { EmptyState } from "../../components/ui/EmptyState";
import { cn } from "../../components/ui/cn";
import type { HyperdriveBinding } from "../../stores/projectTypes";
import type { ViewProps } from "../types";
import { HyperdriveSidebar } from "./Sidebar";
import { useHyperdrive } from "./useHyperdrive";

const EXAMPLE = [
  "[[hyperdrive]]",
  'binding = "HYPERDRIVE"',
  'id = "your-hyperdrive-id"',
  'localConnectionString = "postgres://..."',
].join("\n");

// A new project starts the view afresh: its first binding, connected.
export default function HyperdriveView({ project }: ViewProps) {
  return <HyperdriveExplorer key={project.path} projectPath={project.path} bindings={project.bindings.hyperdrive} />;
}

function HyperdriveExplorer({ projectPath, bindings }: { projectPath: string; bindings: HyperdriveBinding[] }) {
  // The entry as picked: a reload of the configuration replaces it only when picked again.
  const [picked, setPicked] = useState<HyperdriveBinding | null>(null);
  const selected = picked ?? bindings[0] ?? null;
  if (bindings.length === 0) {
    return (
      <EmptyState
        icon={Server}
        title="No Hyperdrive"
        description="Add a Hyperdrive binding to your wrangler.toml configuration to connect to PostgreSQL."
        codeExample={EXAMPLE}
      />
    );
  }
  return (
    <BindingExplorer
      key={selected?.binding ?? ""}
      projectPath={projectPath}
      bindings={bindings}
      selected={selected}
      onSelect={(b) => setPicked(bindings.find((entry) => entry.binding === b.binding) ?? b)}
    />
  );
}

interface ExplorerProps {
  projectPath: string;
  bindings: HyperdriveBinding[];
  selected: HyperdriveBinding | null;
  onSelect: (binding: HyperdriveBinding) => void;
}

// One binding's database; entering another binding starts from nothing.
function BindingExplorer({ projectPath, bindings, selected, onSelect }: ExplorerProps) {
  const hd = useHyperdrive(projectPath, selected);
  const columnSchema = useMemo(
    () => hd.columns.map((c) => ({ name: c.name, type: c.dataType, nullable: c.isNullable, primaryKey: c.isPrimaryKey })),
    [hd.columns],
  );
  const tableSchema = useMemo(
    () => hd.columns.map((c) => ({ name: c.name, type: c.dataType, notnull: !c.isNullable, pk: c.isPrimaryKey })),
    [hd.columns],
  );
  const schemaHint = useMemo(
    () => ({
      tables: hd.tables.map((t) => ({ name: t.name, schema: t.schema })),
      activeTable: hd.active?.name,
      columns: hd.active && columnSchema.length > 0 ? columnSchema : undefined,
    }),
    [hd.tables, hd.active, columnSchema],
  );
  // Only a primary key of one column names one row; the first of several would delete others too.
  const key = keyColumn(undefined, columnSchema);
  const emptyMessage = !hd.connected
    ? "Connect to a database first"
    : hd.active
      ? "No rows in table"
      : "Run a query to see results";
  const dot = hd.connecting ? "bg-amber-400 animate-pulse" : hd.connected ? "bg-green-500" : "bg-gray-300";

  const path = [];
  if (selected) path.push(<span className="font-mono">{selected.binding}</span>);
  if (hd.active) {
    path.push(
      <span className="font-mono">
        <span className="font-normal">{hd.active.schema}.</span>
        {hd.active.name}
      </span>,
    );
  }
  if (selected) {
    const last = path.length - 1;
    path[last] = (
      <span className="flex items-center gap-2">
        {path[last]}
        <span data-testid="connection-dot" className={cn("h-2 w-2 rounded-full", dot)} />
      </span>
    );
  }

  return (
    <StorageLayout
      root="Hyperdrive"
      path={path}
      onRefresh={() => void hd.refresh()}
      refreshing={hd.refreshing}
      canRefresh={hd.connected}
      side={
        <HyperdriveSidebar
          bindings={bindings}
          selected={selected}
          onSelect={onSelect}
          record={hd.record}
          connected={hd.connected}
          connecting={hd.connecting}
          tables={hd.tables}
          active={hd.active}
          onConnect={() => void hd.connect()}
          onDisconnect={hd.disconnect}
          onOpen={(table) => void hd.openTable(table)}
        />
      }
    >
      <div className="flex min-h-0 flex-1 flex-col gap-3 p-3">
        <SqlEditor
          {...hd.editor}
          onExecute={hd.run}
          isExecuting={hd.executing}
          disabled={!hd.connected}
          config={{
            dialect: "postgresql",
            storageKey: selected ? `hyperdrive_${selected.binding}` : "hyperdrive_default",
            placeholder: 'SELECT * FROM "schema"."table" LIMIT 100;',
            minHeight: 80,
            maxHeight: 200,
          }}
          schema={schemaHint}
          activeTable={hd.active?.name}
        />
        <div className="flex min-h-0 flex-1 flex-col overflow-hidden rounded-xl border border-gray-200 bg-white">
          <DataTable
            data={hd.result ?? undefined}
            isLoading={hd.executing}
            columnSchema={hd.resultIsActiveTable ? columnSchema : undefined}
            tableSchema={tableSchema}
            primaryKeyColumn={key}
            tableName={hd.active?.name ?? "table"}
            emptyMessage={emptyMessage}
            defaultPageSize={50}
            showGenerateData={hd.active !== null && hd.columns.length > 0}
            onBulkDelete={hd.deletableBy(key) ? hd.deleteRows : undefined}
            onGenerateData={hd.generateData}
          />
        </div>
      </div>
    </StorageLayout>
  );
}
