import { ArrowDown, ArrowUp, Database } from "lucide-react";
import { memo, useEffect, useMemo, useState } from "react";
import { Badge } from "../ui/Badge";
import { Checkbox } from "../ui/Checkbox";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { Spinner } from "../ui/Spinner";
import { cn } from "../ui/cn";
import { DataCell } from "./DataCell";
import { DataTablePagination } from "./DataTablePagination";
import { DataTableToolbar } from "./DataTableToolbar";
import { TestDataButton } from "./testData/TestDataDialog";
import type { Density } from "./DataTableToolbar";
import {
  describeColumns, filterRows, keyColumn, nextSort, pageCount, rowKey, selectable, selectedKeyValues, sortRows,
} from "./tableModel";
import type { SortState } from "./tableModel";
import type { ColumnSchema, QueryData, TableColumn } from "./types";

export interface DataTableProps {
  data?: QueryData;
  columnSchema?: ColumnSchema[];
  tableSchema?: TableColumn[];
  isLoading?: boolean;
  primaryKeyColumn?: string;
  tableName?: string;
  emptyMessage?: string;
  defaultPageSize?: number;
  showToolbar?: boolean;
  showPagination?: boolean;
  showSearch?: boolean;
  showColumnToggle?: boolean;
  showDensityToggle?: boolean;
  showGenerateData?: boolean;
  onBulkDelete?: (keyColumn: string, keyValues: unknown[]) => Promise<void>;
  onGenerateData?: (insertStatement: string) => Promise<void>;
}

const rowHeight: Record<Density, string> = {
  compact: "h-7 text-xs [&>td]:px-2 [&>td]:py-0.5",
  normal: "h-9 text-sm [&>td]:px-3 [&>td]:py-1.5",
  comfortable: "h-12 text-base [&>td]:px-4 [&>td]:py-2.5",
};

// Memoised: the table renders again only when what it shows changes, not
// with every render of the view around it.
export const DataTable = memo(function DataTable({
  data, columnSchema, isLoading = false, primaryKeyColumn, emptyMessage = "No data", defaultPageSize = 25,
  showToolbar = true, showPagination = true, showSearch = true, showColumnToggle = true, showDensityToggle = true,
  onBulkDelete, tableSchema, tableName = "table", showGenerateData = false, onGenerateData,
}: DataTableProps) {
  const [sort, setSort] = useState<SortState | null>(null);
  const [search, setSearch] = useState("");
  const [pageIndex, setPageIndex] = useState(0);
  const [pageSize, setPageSize] = useState(defaultPageSize);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [density, setDensity] = useState<Density>("normal");
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);

  // New data clears only the selection.
  useEffect(() => setSelection(new Set()), [data]);

  const columns = useMemo(() => describeColumns(data, columnSchema), [data, columnSchema]);
  const rows = useMemo(() => data?.rows ?? [], [data]);
  const key = keyColumn(primaryKeyColumn, columnSchema);
  const keyIndex = key === undefined ? -1 : columns.findIndex((c) => c.id === key);
  const filtered = useMemo(() => filterRows(rows, search), [rows, search]);
  const sorted = useMemo(() => sortRows(rows, filtered, sort), [rows, filtered, sort]);
  const pages = pageCount(sorted.length, pageSize);
  const page = Math.min(pageIndex, pages - 1);
  const pagePositions = sorted.slice(page * pageSize, (page + 1) * pageSize);
  const pageKeys = pagePositions.map((p) => rowKey(rows[p], p, keyIndex));
  // Rows whose key does not name them exactly cannot be ticked.
  const pickable = pagePositions.filter((p) => selectable(rows[p], keyIndex)).map((p) => rowKey(rows[p], p, keyIndex));
  const pageAllSelected = pickable.length > 0 && pickable.every((k) => selection.has(k));
  const visible = columns.filter((c) => !hidden.has(c.id));
  const deleteValues = selectedKeyValues(rows, selection, keyIndex);

  if (isLoading) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 p-8 text-sm text-gray-500">
        <Spinner className="h-6 w-6" /> Loading data...
      </div>
    );
  }
  if (columns.length === 0) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 p-8 text-sm text-gray-500">
        <Database className="h-8 w-8 text-gray-300" /> {emptyMessage}
      </div>
    );
  }

  const toggle = (rowId: string) =>
    setSelection((current) => {
      const next = new Set(current);
      if (next.has(rowId)) next.delete(rowId);
      else next.add(rowId);
      return next;
    });
  const confirmDelete = async () => {
    if (!onBulkDelete || key === undefined || keyIndex < 0 || deleteValues.length === 0) return;
    setDeleting(true);
    try {
      await onBulkDelete(key, deleteValues);
      setSelection(new Set());
    } catch {
      // The host reported it; the selection stays for another try.
    } finally {
      setDeleting(false);
      setConfirming(false);
    }
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      {showToolbar && (
        <DataTableToolbar
          search={search}
          onSearch={(text) => {
            setSearch(text);
            setPageIndex(0);
          }}
          showSearch={showSearch}
          total={rows.length}
          filtered={filtered.length}
          selected={selection.size}
          onClearSelection={() => setSelection(new Set())}
          onDelete={onBulkDelete && keyIndex >= 0 ? () => setConfirming(true) : undefined}
          columns={columns}
          hidden={hidden}
          onToggleColumn={(id) =>
            setHidden((current) => {
              const next = new Set(current);
              if (next.has(id)) next.delete(id);
              else next.add(id);
              return next;
            })
          }
          onShowAll={() => setHidden(new Set())}
          showColumnToggle={showColumnToggle}
          density={density}
          onDensity={setDensity}
          showDensityToggle={showDensityToggle}
          extra={
            showGenerateData && onGenerateData && tableSchema ? (
              <TestDataButton tableName={tableName} columns={tableSchema} onGenerate={onGenerateData} />
            ) : undefined
          }
        />
      )}
      <div className="min-h-0 flex-1 overflow-auto">
        <table className="w-full text-sm" data-testid="data-table">
          <thead className="sticky top-0 z-10 bg-gray-50">
            <tr className="border-b border-gray-200">
              <th className="w-8 px-3">
                <Checkbox
                  aria-label="Select page"
                  checked={pageAllSelected}
                  onCheckedChange={(checked) =>
                    setSelection((current) => (checked ? new Set([...current, ...pickable]) : new Set()))
                  }
                />
              </th>
              {visible.map((c) => (
                <th
                  key={c.id}
                  className="cursor-pointer select-none whitespace-nowrap px-3 py-2 text-left font-medium text-gray-600 hover:bg-gray-100"
                  onClick={() => setSort(nextSort(sort, c.index))}
                >
                  <span className="inline-flex items-center gap-1">
                    {c.id}
                    {c.primaryKey && <Badge variant="warning">PK</Badge>}
                    {sort?.column === c.index &&
                      (sort.direction === "asc" ? <ArrowUp className="h-3 w-3" /> : <ArrowDown className="h-3 w-3" />)}
                  </span>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {/* Only a result without rows says so; a search that matches nothing leaves the header alone. */}
            {rows.length === 0 && (
              <tr>
                <td colSpan={visible.length + 1} className="px-3 py-8 text-center text-gray-500">{emptyMessage}</td>
              </tr>
            )}
            {pagePositions.map((position, i) => {
              const row = rows[position] ?? [];
              const rowId = pageKeys[i] ?? "";
              const selected = selection.has(rowId);
              return (
                <tr
                  key={`${rowId}:${position}`}
                  className={cn(
                    "border-b border-gray-100",
                    rowHeight[density],
                    selected ? "bg-coral-light/60" : i % 2 === 1 && "bg-gray-50/60",
                  )}
                >
                  <td className="w-8">
                    <Checkbox
                      aria-label="Select row"
                      checked={selected}
                      disabled={!selectable(row, keyIndex)}
                      onCheckedChange={() => toggle(rowId)}
                    />
                  </td>
                  {visible.map((c) => (
                    <td key={c.id}>
                      <DataCell value={row[c.index]} kind={c.kind} />
                    </td>
                  ))}
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      {showPagination && rows.length > 0 && (
        <DataTablePagination
          total={sorted.length}
          pageIndex={page}
          pageSize={pageSize}
          onPage={setPageIndex}
          onPageSize={(size) => {
            setPageSize(size);
            setPageIndex(0);
          }}
        />
      )}
      <ConfirmDialog
        isOpen={confirming}
        onClose={() => setConfirming(false)}
        onConfirm={() => void confirmDelete()}
        title={`Delete ${deleteValues.length} row${deleteValues.length === 1 ? "" : "s"}?`}
        description={`This will permanently delete ${deleteValues.length} selected row${deleteValues.length === 1 ? "" : "s"}. This action cannot be undone.`}
        confirmText="Delete"
        variant="danger"
        loading={deleting}
      />
    </div>
  );
});
