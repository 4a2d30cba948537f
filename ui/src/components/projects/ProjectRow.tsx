import { AlertTriangle, Database, Folder, HardDrive, KeyRound, Trash2 } from "lucide-react";
import type { UiProject } from "../../stores/projectTypes";
import { Badge } from "../ui/Badge";
import { IconButton } from "../ui/IconButton";
import { cn } from "../ui/cn";

function BindingSummary({ project }: { project: UiProject }) {
  if (project.configMissing) return <span>wrangler.toml or wrangler.json not found</span>;
  const counts = [
    { icon: Database, count: project.bindings.d1Databases.length, label: "D1" },
    { icon: KeyRound, count: project.bindings.kvNamespaces.length, label: "KV" },
    { icon: HardDrive, count: project.bindings.r2Buckets.length, label: "R2" },
  ].filter((entry) => entry.count > 0);
  if (counts.length === 0) return <span>No bindings</span>;
  return (
    <span className="flex items-center gap-3">
      {counts.map(({ icon: Icon, count, label }) => (
        <span key={label} className="flex items-center gap-1" title={label}>
          <Icon className="h-3 w-3" /> {count}
        </span>
      ))}
    </span>
  );
}

export function ProjectRow({
  project,
  current,
  onSelect,
  onRemove,
}: {
  project: UiProject;
  current: boolean;
  onSelect: () => void;
  onRemove: () => void;
}) {
  return (
    <div
      className={cn(
        "group flex items-center gap-3 rounded-lg border px-3 py-2",
        project.configMissing
          ? "border-amber-200 bg-amber-50"
          : current
            ? "border-lavender bg-lavender-light"
            : "border-transparent hover:bg-gray-50",
      )}
    >
      <button
        type="button"
        disabled={project.configMissing}
        className="flex min-w-0 flex-1 items-center gap-3 text-left disabled:cursor-not-allowed"
        onClick={onSelect}
      >
        {project.configMissing ? (
          <AlertTriangle className="h-4 w-4 shrink-0 text-amber-600" />
        ) : (
          <Folder className="h-4 w-4 shrink-0 text-gray-500" />
        )}
        <span className="min-w-0 flex-1">
          <span className="flex items-center gap-2">
            <span className="truncate text-sm font-medium" title={project.name}>
              {project.name}
            </span>
            {project.configMissing ? (
              <Badge variant="warning">Config missing</Badge>
            ) : (
              current && <Badge variant="info">Current</Badge>
            )}
          </span>
          <span className="mt-0.5 block text-xs text-gray-500">
            <BindingSummary project={project} />
          </span>
        </span>
      </button>
      <IconButton
        label="Remove project"
        title="Remove project"
        icon={Trash2}
        className="invisible rounded p-1 text-gray-400 hover:bg-gray-200 hover:text-red-600 group-focus-within:visible group-hover:visible"
        onClick={onRemove}
      />
    </div>
  );
}
