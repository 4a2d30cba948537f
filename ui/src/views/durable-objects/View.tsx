import { Boxes, Search, X } from "lucide-react";
import { useEffect, useState } from "react";
import { isConnectMode, isUsable } from "../../components/devserver/records";
import { Badge } from "../../components/ui/Badge";
import { EmptyState } from "../../components/ui/EmptyState";
import { IconButton } from "../../components/ui/IconButton";
import { LoadFailure } from "../../components/ui/LoadFailure";
import { Spinner } from "../../components/ui/Spinner";
import { cn } from "../../components/ui/cn";
import { selectActiveStatus, useProjectStore } from "../../stores/projectStore";
import type { DurableObjectBinding } from "../../stores/projectTypes";
import type { ViewProps } from "../types";
import { CopyButton } from "./CopyButton";
import { InstancePanel } from "./InstancePanel";
import { filterInstances, sizeInKb } from "./inspector";
import type { DOInstance } from "./records";
import { useInstances } from "./useInstances";

const CODE_EXAMPLE = ["[durable_objects]", "bindings = [", '  { name = "MY_DO", class_name = "MyDurableObject" }', "]"].join("\n");

function InstanceRow({ instance, selected, onSelect }: { instance: DOInstance; selected: boolean; onSelect: () => void }) {
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="do-instance"
      className={cn("cursor-pointer border-b border-gray-100 px-3 py-2 hover:bg-gray-50", selected && "bg-coral-light/60")}
      onClick={onSelect}
      onKeyDown={(event) => {
        if (event.key === "Enter") onSelect();
      }}
    >
      <div className="flex items-center gap-1">
        <span className={cn("min-w-0 flex-1 truncate font-mono text-xs", selected && "font-semibold")} title={instance.id}>
          {instance.id}
        </span>
        <CopyButton label="Copy id" text={instance.id} />
      </div>
      <div className="mt-1 flex items-center gap-2 text-[11px] text-gray-500">
        <Badge variant="secondary">{instance.key_count} keys</Badge>
        <span>{sizeInKb(instance.size_bytes)}</span>
      </div>
    </div>
  );
}

function Inspector({ projectPath, bindings }: { projectPath: string; bindings: DurableObjectBinding[] }) {
  const status = useProjectStore(selectActiveStatus);
  const live = isUsable(status);
  const [selectedClass, setSelectedClass] = useState<DurableObjectBinding | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [search, setSearch] = useState("");

  useEffect(() => {
    if (selectedClass === null && bindings[0]) setSelectedClass(bindings[0]);
  }, [bindings, selectedClass]);

  const className = selectedClass?.className ?? null;
  const { instances, fetched, loading, error, refreshing } = useInstances(projectPath, className, live);

  // Keep the selection when it is still listed, else take the first instance.
  useEffect(() => {
    if (fetched === undefined) return;
    setSelectedId((current) =>
      current !== null && instances.some((i) => i.id === current) ? current : (fetched[0]?.id ?? current),
    );
  }, [fetched, instances]);

  const shown = filterInstances(instances, search);
  const selected = instances.find((i) => i.id === selectedId) ?? null;

  return (
    <div className="flex h-full flex-col">
      <header className="flex items-center gap-1.5 border-b border-gray-200 px-6 py-3 text-sm">
        <span className="shrink-0 whitespace-nowrap font-semibold">Durable Objects</span>
        {selectedClass && (
          <>
            <span className="text-gray-400">/</span>
            <span className="shrink-0">{selectedClass.className}</span>
          </>
        )}
        {selected && (
          <>
            <span className="text-gray-400">/</span>
            <span className="min-w-0 truncate font-mono text-xs">{selected.id}</span>
          </>
        )}
      </header>
      <div className="flex min-h-0 flex-1">
        <aside className="flex w-36 shrink-0 flex-col border-r border-gray-200 lg:w-44">
          <div className="flex items-center justify-between px-3 py-2 text-xs font-semibold text-gray-600">
            Classes <Badge variant="secondary">{bindings.length}</Badge>
          </div>
          <div className="overflow-auto">
            {bindings.map((binding) => {
              const isSelected = binding === selectedClass;
              return (
                <button
                  key={`${binding.binding}:${binding.className}`}
                  type="button"
                  className={cn("block w-full px-3 py-2 text-left hover:bg-gray-50", isSelected && "bg-gray-100")}
                  onClick={() => {
                    setSelectedClass(binding);
                    setSelectedId(null);
                    setSearch("");
                  }}
                >
                  <div className={cn("truncate text-sm", isSelected && "font-semibold")}>{binding.className}</div>
                  <div className="truncate text-xs text-gray-500">{binding.binding}</div>
                </button>
              );
            })}
          </div>
        </aside>
        <aside className="flex w-52 shrink-0 flex-col border-r border-gray-200 lg:w-64">
          <div className="flex items-center gap-2 px-3 py-2 text-xs font-semibold text-gray-600">
            Instances
            {refreshing && <Spinner className="h-3 w-3" />}
            <Badge variant="secondary" className="ml-auto">
              {instances.length}
            </Badge>
          </div>
          {selectedClass && instances.length > 0 && (
            <div className="relative px-3 pb-2">
              <Search className="absolute left-5 top-2 h-3.5 w-3.5 text-gray-400" />
              <input
                aria-label="Search instances"
                className="h-8 w-full rounded-md border border-gray-300 pl-7 pr-7 text-xs outline-none focus:border-coral"
                placeholder="Search by ID…"
                value={search}
                onChange={(event) => setSearch(event.target.value)}
              />
              {search !== "" && (
                <IconButton
                  label="Clear search"
                  icon={X}
                  iconClassName="h-3.5 w-3.5"
                  className="absolute right-4 top-1.5 rounded p-0.5 text-gray-400 hover:bg-gray-100"
                  onClick={() => setSearch("")}
                />
              )}
            </div>
          )}
          <div className="min-h-0 flex-1 overflow-auto">
            {!selectedClass ? (
              <p className="p-4 text-center text-xs text-gray-500">Select a class</p>
            ) : loading ? (
              <div className="flex justify-center p-6">
                <Spinner className="h-5 w-5 text-gray-400" />
              </div>
            ) : instances.length === 0 && error ? (
              <LoadFailure compact what="instances" error={error} />
            ) : instances.length === 0 ? (
              <div className="p-4 text-center">
                <p className="text-sm font-medium">No instances yet</p>
                <p className="mt-1 text-xs text-gray-500">Call your DO from your worker</p>
              </div>
            ) : (
              shown.map((instance) => (
                <InstanceRow
                  key={instance.id}
                  instance={instance}
                  selected={instance.id === selectedId}
                  onSelect={() => setSelectedId(instance.id)}
                />
              ))
            )}
          </div>
        </aside>
        <main className="min-w-0 flex-1">
          {selected && selectedClass ? (
            <InstancePanel
              key={`${selectedClass.className}:${selected.id}`}
              target={{ projectPath, className: selectedClass.className, instanceId: selected.id }}
              binding={selectedClass}
              server={{ live, connectMode: isConnectMode(status), port: status?.port ?? null }}
            />
          ) : (
            <div className="flex h-full flex-col items-center justify-center text-center">
              <p className="text-sm font-medium">Select an instance</p>
              <p className="mt-1 text-xs text-gray-500">Choose a class and instance from the sidebar</p>
            </div>
          )}
        </main>
      </div>
    </div>
  );
}

export default function DurableObjectsView({ project }: ViewProps) {
  const bindings = project.bindings.durableObjects;
  if (bindings.length === 0) {
    return (
      <EmptyState
        icon={Boxes}
        title="No Durable Objects"
        description="Add a Durable Objects binding to your wrangler.toml configuration to get started."
        codeExample={CODE_EXAMPLE}
      />
    );
  }
  return <Inspector key={project.path} projectPath={project.path} bindings={bindings} />;
}
