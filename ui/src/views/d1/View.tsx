import { Database, Table2 } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { DataTable, SqlEditor } from "../../components/sql";
import { Badge } from "../../components/ui/Badge";
import { BindingList } from "../../components/ui/BindingList";
import { EmptyState } from "../../components/ui/EmptyState";
import { LoadFailure } from "../../components/ui/LoadFailure";
import { cn } from "../../components/ui/cn";
import { StorageLayout } from "../../components/storage/StorageLayout";
import type { ViewProps } from "../types";
import { columnSchema, keyColumnOf } from "./d1";
import { useD1 } from "./useD1";

const EXAMPLE = [
  "[[d1_databases]]",
  'binding = "DB"',
  'database_name = "my-database"',
  'database_id = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"',
].join("\n");

export default function D1View({ project }: ViewProps) {
  const bindings = project.bindings.d1Databases;
  const [database, setDatabase] = useState<string | null>(bindings[0]?.binding ?? null);
  useEffect(() => {
    if (database === null || !bindings.some((b) => b.binding === database)) setDatabase(bindings[0]?.binding ?? null);
  }, [bindings, database]);
  const d1 = useD1(project.path, database);
  const columns = useMemo(() => columnSchema(d1.schema), [d1.schema]);
  const schemaHint = useMemo(
    () => ({
      tables: d1.tables.map((name) => ({ name })),
      activeTable: d1.activeTable ?? undefined,
      columns: columns.length > 0 ? columns : undefined,
    }),
    [d1.tables, d1.activeTable, columns],
  );

  if (bindings.length === 0) {
    return (
      <EmptyState
        icon={Database}
        title="No D1 Databases"
        description="Add a D1 database binding to your wrangler.toml configuration to get started."
        codeExample={EXAMPLE}
      />
    );
  }

  const path = [database, d1.activeTable].filter((p): p is string => p !== null);
  return (
    <StorageLayout
      root="D1"
      path={path}
      onRefresh={() => void d1.refresh()}
      refreshing={d1.refreshing}
      canRefresh={database !== null}
      side={
        <>
          <BindingList
            icon={Database}
            title="Databases"
            bindings={bindings}
            selected={database}
            onSelect={(b) => setDatabase(b.binding)}
          />
          {database !== null && (
            <section className="mt-3 border-t border-gray-200 pt-3">
              <div className="flex items-center gap-2 px-2 py-1 text-xs font-semibold uppercase tracking-wide text-gray-500">
                <Table2 className="h-3.5 w-3.5" /> Tables {!d1.tablesError && <Badge variant="secondary">{d1.tables.length}</Badge>}
              </div>
              {d1.tablesError ? (
                <LoadFailure compact what="tables" error={d1.tablesError} onRetry={() => void d1.refresh()} />
              ) : d1.tables.length === 0 && d1.tablesLoaded && (
                <p className="px-2 py-1 text-sm text-gray-500">No tables found</p>
              )}
              {d1.tables.map((table) => (
                <button
                  key={table}
                  type="button"
                  className={cn(
                    "block w-full truncate rounded-md px-2 py-1.5 text-left font-mono text-sm",
                    table === d1.activeTable ? "bg-coral-light font-medium text-coral-dark" : "hover:bg-gray-100",
                  )}
                  onClick={() => d1.openTable(table)}
                >
                  {table}
                </button>
              ))}
            </section>
          )}
        </>
      }
    >
      <div className="flex min-h-0 flex-1 flex-col gap-3 p-3">
        <SqlEditor
          {...d1.sql}
          onExecute={d1.run}
          isExecuting={d1.executing}
          disabled={database === null}
          config={{
            dialect: "sqlite",
            storageKey: database ? `d1_${database}` : "d1_default",
            placeholder: "SELECT * FROM table_name LIMIT 100;",
            minHeight: 80,
            maxHeight: 200,
          }}
          schema={schemaHint}
          activeTable={d1.activeTable ?? undefined}
        />
        <div className="flex min-h-0 flex-1 flex-col overflow-hidden rounded-xl border border-gray-200 bg-white">
          <DataTable
            data={d1.result}
            isLoading={d1.executing}
            columnSchema={columns}
            tableSchema={d1.schema}
            primaryKeyColumn={keyColumnOf(d1.schema)}
            tableName={d1.activeTable ?? "table"}
            emptyMessage={d1.activeTable ? "No rows in table" : "Run a query to see results"}
            defaultPageSize={50}
            showGenerateData={d1.activeTable !== null && d1.schema.length > 0}
            onBulkDelete={d1.deletableBy(keyColumnOf(d1.schema)) ? d1.deleteRows : undefined}
            onGenerateData={d1.generateData}
          />
        </div>
      </div>
    </StorageLayout>
  );
}
