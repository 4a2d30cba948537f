import { Trash2 } from "lucide-react";
import { Card } from "../../components/ui/Card";
import { IconButton } from "../../components/ui/IconButton";
import { Spinner } from "../../components/ui/Spinner";
import { cn } from "../../components/ui/cn";
import { CopyButton } from "./CopyButton";
import { entryCountLabel, rowCountLabel } from "./inspector";
import type { DOSqlTable, DOStorageEntry } from "./records";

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

// What the object keeps through the SQL API, which this view does not show.
function SqlTablesNotice({ tables }: { tables: DOSqlTable[] }) {
  return (
    <div data-testid="do-sql-tables" className="mb-3 rounded-md border border-amber-200 bg-amber-50 px-4 py-3 text-sm">
      <p className="font-medium text-amber-900">SQL tables not shown</p>
      <p className="mt-1 text-xs text-amber-800">
        This object stores data through the SQL API. Its tables are not shown here and are not part of Export,
        Import or Clear:
      </p>
      <ul className="mt-2 space-y-0.5 text-xs">
        {tables.map((table) => (
          <li key={table.name} className="flex gap-2">
            <span className="font-mono font-medium">{table.name}</span>
            <span className="text-gray-600">{rowCountLabel(table.row_count)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function StorageTab({
  entries,
  sqlTables,
  loading,
  onDelete,
}: {
  entries: DOStorageEntry[];
  sqlTables: DOSqlTable[];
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
  const notice = sqlTables.length > 0 ? <SqlTablesNotice tables={sqlTables} /> : null;
  if (entries.length === 0) {
    return (
      <>
        {notice}
        <div className="p-8 text-center">
          {notice ? (
            <p className="text-sm font-medium">No key-value entries</p>
          ) : (
            <>
              <p className="text-sm font-medium">No storage entries</p>
              <p className="mt-1 text-xs text-gray-500">Use this.state.storage in your DO to store data</p>
            </>
          )}
        </div>
      </>
    );
  }
  return (
    <>
      {notice}
      <Card className="overflow-hidden">
        <div className="border-b border-gray-200 px-4 py-2 text-xs font-semibold text-gray-600">
          {entryCountLabel(entries.length)}
        </div>
        {entries.map((entry, index) => (
          <EntryRow key={entry.key} entry={entry} shaded={index % 2 === 1} onDelete={() => onDelete(entry.key)} />
        ))}
      </Card>
    </>
  );
}
