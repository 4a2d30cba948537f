import { RefreshCw, Server } from "lucide-react";
import { useState } from "react";
import { Button } from "../../components/ui/Button";
import { EmptyState } from "../../components/ui/EmptyState";
import { cn } from "../../components/ui/cn";
import type { HyperdriveBinding } from "../../stores/projectTypes";
import type { ViewProps } from "../types";
import { ResultPreview } from "./ResultPreview";
import { SchemaPanel } from "./SchemaPanel";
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
  const emptyMessage = !hd.connected
    ? "Connect to a database first"
    : hd.active
      ? "No rows in table"
      : "Run a query to see results";
  const dot = hd.connecting ? "bg-amber-400 animate-pulse" : hd.connected ? "bg-green-500" : "bg-gray-300";
  return (
    <div className="flex h-full flex-col">
      <header className="flex items-center gap-2 border-b border-gray-200 px-6 py-3 text-sm">
        <span className="font-semibold">Hyperdrive</span>
        {selected && (
          <>
            <span className="text-gray-400">/</span>
            <span className="font-mono">{selected.binding}</span>
          </>
        )}
        {hd.active && (
          <>
            <span className="text-gray-400">/</span>
            <span className="font-mono">
              {hd.active.schema}.<strong>{hd.active.name}</strong>
            </span>
          </>
        )}
        {selected && <span data-testid="connection-dot" className={cn("h-2 w-2 rounded-full", dot)} />}
        <Button
          variant="outline"
          size="sm"
          className="ml-auto"
          disabled={hd.refreshing || !hd.connected}
          onClick={() => void hd.refresh()}
        >
          <RefreshCw className={cn("h-3.5 w-3.5", hd.refreshing && "animate-spin")} />
          Refresh
        </Button>
      </header>
      <div className="flex min-h-0 flex-1">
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
        <section className="flex min-w-0 flex-1 flex-col gap-4 overflow-auto p-4">
          <SchemaPanel columns={hd.columns} />
          <ResultPreview result={hd.result} loading={hd.executing} emptyMessage={emptyMessage} />
        </section>
      </div>
    </div>
  );
}
