import { Trash2 } from "lucide-react";
import { Card } from "../../components/ui/Card";
import { IconButton } from "../../components/ui/IconButton";
import { Spinner } from "../../components/ui/Spinner";
import { cn } from "../../components/ui/cn";
import { CopyButton } from "./CopyButton";
import { entryCountLabel } from "./inspector";
import type { DOStorageEntry } from "./records";

function EntryRow({ entry, shaded, onDelete }: { entry: DOStorageEntry; shaded: boolean; onDelete: () => void }) {
  return (
    <div data-testid="do-entry" className={cn("px-4 py-2", shaded && "bg-gray-50")}>
      <div className="flex items-center gap-2">
        <span className="min-w-0 flex-1 truncate font-mono text-sm font-medium">{entry.key}</span>
        <CopyButton label={`Copy value of ${entry.key}`} text={entry.value_hex} />
        <IconButton
          label={`Delete ${entry.key}`}
          icon={Trash2}
          iconClassName="h-3.5 w-3.5"
          className="rounded p-1 text-gray-500 hover:bg-red-50 hover:text-red-600"
          onClick={onDelete}
        />
      </div>
      <div className="mt-0.5 flex items-center gap-3 text-xs text-gray-500">
        <span className="min-w-0 flex-1 truncate whitespace-nowrap font-mono">{entry.value_preview}</span>
        <span className="shrink-0">{entry.value_size} bytes</span>
      </div>
    </div>
  );
}

export function StorageTab({
  entries,
  loading,
  onDelete,
}: {
  entries: DOStorageEntry[];
  loading: boolean;
  onDelete: (key: string) => void;
}) {
  if (loading) {
    return (
      <div className="flex justify-center p-8">
        <Spinner className="h-6 w-6 text-gray-400" />
      </div>
    );
  }
  if (entries.length === 0) {
    return (
      <div className="p-8 text-center">
        <p className="text-sm font-medium">No storage entries</p>
        <p className="mt-1 text-xs text-gray-500">Use this.state.storage in your DO to store data</p>
      </div>
    );
  }
  return (
    <Card className="overflow-hidden">
      <div className="border-b border-gray-200 px-4 py-2 text-xs font-semibold text-gray-600">
        {entryCountLabel(entries.length)}
      </div>
      {entries.map((entry, index) => (
        <EntryRow key={entry.key} entry={entry} shaded={index % 2 === 1} onDelete={() => onDelete(entry.key)} />
      ))}
    </Card>
  );
}
