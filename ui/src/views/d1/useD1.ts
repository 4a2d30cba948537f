import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import type { TableColumn } from "../../components/sql";
import { useEditorText } from "../../components/sql/useEditorText";
import { useToast } from "../../components/toast/toastContext";
import { firstLoadError } from "../../components/ui/LoadFailure";
import { d1GetSchema, d1GetTables, d1Query } from "../../lib/commands";
import { useStableCallback } from "../../hooks/useStableCallback";
import { failureText } from "../../lib/errors";
import { loadPerMount, queryKeys } from "../../lib/queryKeys";
import { storedColumns } from "../../components/sql/readsOnlyTable";
import { deleteStatement, INITIAL_SQL, selectFirstRows, simplifyD1Error, withoutRows } from "./d1";
import type { D1QueryResult, D1Result } from "./d1";

async function timedQuery(projectPath: string, database: string, sql: string): Promise<D1Result> {
  const started = performance.now();
  const reply = await d1Query<D1QueryResult>(projectPath, database, sql);
  const duration = Math.round(performance.now() - started);
  return { columns: reply.columns, rows: reply.rows, rowCount: reply.rows.length, duration };
}

// The D1 view's state and operations for one project and database.
export function useD1(projectPath: string, database: string | null) {
  const queryClient = useQueryClient();
  const { showToast } = useToast();
  const sql = useEditorText(INITIAL_SQL);
  const [activeTable, setActiveTable] = useState<string | null>(null);
  const [result, setResult] = useState<D1Result | undefined>();
  // The table whose own rows the result shows, if any, with the result's
  // columns that hold its values as stored; rows can be deleted only then.
  const [resultTable, setResultTable] = useState<{ name: string; stored: ReadonlySet<string> } | null>(null);
  const show = (next: D1Result | undefined, statement: string, table: string | null) => {
    setResult(next);
    const stored = next && table !== null ? storedColumns(statement, { name: table }, "sqlite", next.columns) : null;
    setResultTable(stored && table !== null ? { name: table, stored } : null);
  };
  // A key names the rows the user ticked only when it is the active table's own column, as stored.
  const deletableBy = (key: string | undefined) =>
    key !== undefined && resultTable !== null && resultTable.name === activeTable && resultTable.stored.has(key);
  const [executing, setExecuting] = useState(false);
  const [refreshing, setRefreshing] = useState(false);

  const tablesQuery = useQuery({
    queryKey: queryKeys.d1Tables(projectPath, database ?? ""),
    queryFn: async () => {
      try {
        return await d1GetTables(projectPath, database ?? "");
      } catch (error) {
        console.error("Failed to fetch tables:", error);
        throw error;
      }
    },
    enabled: database !== null,
    ...loadPerMount,
  });
  const tables = database === null ? [] : (tablesQuery.data ?? []);

  const schemaQuery = useQuery({
    queryKey: queryKeys.d1Schema(projectPath, database ?? "", activeTable ?? ""),
    queryFn: async (): Promise<TableColumn[]> => {
      try {
        return await d1GetSchema<TableColumn[]>(projectPath, database ?? "", activeTable ?? "");
      } catch (error) {
        console.error("Failed to fetch schema:", error);
        return [];
      }
    },
    enabled: database !== null && activeTable !== null,
    ...loadPerMount,
  });
  const schema = activeTable === null ? [] : (schemaQuery.data ?? []);

  const run = async (statement: string, table: string | null = activeTable) => {
    if (!database || statement.trim() === "") return;
    setExecuting(true);
    try {
      show(await timedQuery(projectPath, database, statement), statement, table);
    } catch (error) {
      show(undefined, statement, null);
      showToast("error", simplifyD1Error(failureText(error)));
    } finally {
      setExecuting(false);
    }
  };

  // Entering a database clears what the last one showed.
  useEffect(() => {
    setActiveTable(null);
    show(undefined, "", null);
  }, [projectPath, database]);

  // The first table opens by itself, quietly.
  const opened = useRef<string | null>(null);
  useEffect(() => {
    const first = tables[0];
    if (!database || activeTable !== null || first === undefined || opened.current === database) return;
    opened.current = database;
    const statement = selectFirstRows(first);
    setActiveTable(first);
    sql.set(statement);
    timedQuery(projectPath, database, statement).then(
      (next) => show(next, statement, first),
      () => show(undefined, statement, null),
    );
  }, [tables, database, activeTable, projectPath]);

  const openTable = (table: string) => {
    const statement = selectFirstRows(table);
    setActiveTable(table);
    sql.set(statement);
    void run(statement, table);
  };

  const reloadTables = () => queryClient.refetchQueries({ queryKey: queryKeys.d1Tables(projectPath, database ?? "") });

  const refresh = async () => {
    if (!database) return;
    setRefreshing(true);
    try {
      await reloadTables();
      if (activeTable !== null) {
        await queryClient.refetchQueries({ queryKey: queryKeys.d1Schema(projectPath, database, activeTable) });
        const typed = sql.current();
        const statement = typed.trim() === "" ? selectFirstRows(activeTable) : typed;
        show(await timedQuery(projectPath, database, statement), statement, activeTable);
      }
    } catch (error) {
      console.error("Failed to refresh:", error);
    } finally {
      setRefreshing(false);
    }
  };

  const deleteRows = useStableCallback(async (keyColumn: string, values: unknown[]) => {
    if (!database || activeTable === null || values.length === 0) return;
    try {
      await d1Query(projectPath, database, deleteStatement(activeTable, keyColumn, values.length), values);
    } catch (error) {
      showToast("error", simplifyD1Error(failureText(error)));
      throw error;
    }
    setResult((current) => (current ? withoutRows(current, keyColumn, values) : current));
    showToast("success", `Deleted ${values.length} rows`);
  });

  const generateData = useStableCallback(async (statement: string) => {
    if (!database || activeTable === null) return;
    try {
      await d1Query(projectPath, database, statement);
    } catch (error) {
      const text = simplifyD1Error(failureText(error));
      showToast("error", text);
      throw new Error(text);
    }
    await run(sql.current());
    await reloadTables();
  });

  return {
    sql: sql.editor, activeTable, deletableBy, tables, tablesLoaded: tablesQuery.isFetched,
    tablesError: database === null ? null : firstLoadError(tablesQuery), schema, result, executing, refreshing,
    run, openTable, refresh, deleteRows, generateData,
  };
}
