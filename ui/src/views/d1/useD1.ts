import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import type { TableColumn } from "../../components/sql";
import { useEditorText } from "../../components/sql/useEditorText";
import { useToast } from "../../components/toast/toastContext";
import { firstLoadError } from "../../components/ui/LoadFailure";
import { d1GetSchema, d1GetTables, d1Query } from "../../lib/commands";
import { useLatestCall } from "../../hooks/useLatestCall";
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

// Where a result was asked: project, database, the statement that gave it
// and the table active then.
interface Origin {
  projectPath: string;
  database: string;
  statement: string;
  table: string | null;
}

// A result with its origin and, when it shows that table's own rows, the
// columns that hold its values as stored; rows can be deleted only by those.
interface Shown extends Origin {
  result: D1Result;
  stored: ReadonlySet<string> | null;
}

// The D1 view's state and operations for one project and database.
export function useD1(projectPath: string, database: string | null) {
  const queryClient = useQueryClient();
  const { showToast } = useToast();
  const sql = useEditorText(INITIAL_SQL);
  const [activeTable, setActiveTable] = useState<string | null>(null);
  const [shown, setShown] = useState<Shown | undefined>();
  // Only the last statement asked may show its answer.
  const latest = useLatestCall();
  const show = (result: D1Result, origin: Origin) => {
    const stored = origin.table === null ? null : storedColumns(origin.statement, origin.table, result.columns);
    setShown({ ...origin, result, stored });
  };
  // What the screen shows: a result of this project and database only.
  const here = shown && shown.projectPath === projectPath && shown.database === database ? shown : undefined;
  // A key names the rows the user ticked only when it is the active table's own column, as stored.
  const deletableBy = (key: string | undefined) =>
    key !== undefined && here !== undefined && here.table === activeTable && here.stored?.has(key) === true;
  const [executing, setExecuting] = useState(false);
  // Runs in flight for the database shown; those of one left behind no longer count.
  const running = useRef({ scope: 0, count: 0 });
  const startRun = () => {
    const { scope } = running.current;
    running.current.count += 1;
    setExecuting(true);
    return () => {
      if (running.current.scope !== scope) return;
      running.current.count -= 1;
      if (running.current.count === 0) setExecuting(false);
    };
  };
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
    const current = latest.begin();
    const done = startRun();
    try {
      const next = await timedQuery(projectPath, database, statement);
      if (current()) show(next, { projectPath, database, statement, table });
    } catch (error) {
      if (current()) {
        setShown(undefined);
        showToast("error", simplifyD1Error(failureText(error)));
      }
    } finally {
      done();
    }
  };

  // Entering a database clears what the last one showed and drops answers still on their way.
  useEffect(() => {
    latest.drop();
    running.current = { scope: running.current.scope + 1, count: 0 };
    setExecuting(false);
    setActiveTable(null);
    setShown(undefined);
  }, [projectPath, database]);

  // The first table opens by itself, quietly.
  const opened = useRef<string | null>(null);
  useEffect(() => {
    const first = tables[0];
    const scope = `${projectPath}\u0000${database}`;
    if (!database || activeTable !== null || first === undefined || opened.current === scope) return;
    opened.current = scope;
    const statement = selectFirstRows(first);
    setActiveTable(first);
    sql.set(statement);
    const current = latest.begin();
    timedQuery(projectPath, database, statement).then(
      (next) => current() && show(next, { projectPath, database, statement, table: first }),
      () => current() && setShown(undefined),
    );
  }, [tables, database, activeTable, projectPath]);

  const openTable = (table: string) => {
    const statement = selectFirstRows(table);
    setActiveTable(table);
    sql.set(statement);
    void run(statement, table);
  };

  const reloadTables = () => queryClient.refetchQueries({ queryKey: queryKeys.d1Tables(projectPath, database ?? "") });

  // Asks again what the shown result was asked, so its rows stay those of its
  // statement; `current` is taken when the user asked, so a later action wins.
  const rerunShown = async (table: string, current = latest.begin()) => {
    if (!database) return;
    const statement = here?.statement ?? selectFirstRows(table);
    const origin = { projectPath, database, statement, table: here ? here.table : table };
    const next = await timedQuery(projectPath, database, statement);
    if (current()) show(next, origin);
  };

  const refresh = async () => {
    if (!database) return;
    const current = latest.begin();
    setRefreshing(true);
    try {
      await reloadTables();
      if (activeTable !== null) {
        await queryClient.refetchQueries({ queryKey: queryKeys.d1Schema(projectPath, database, activeTable) });
        await rerunShown(activeTable, current);
      }
    } catch (error) {
      console.error("Failed to refresh:", error);
    } finally {
      setRefreshing(false);
    }
  };

  // Deletes from the database and table of the result on screen; the count
  // told is the rows the database reports removed.
  const deleteRows = useStableCallback(async (keyColumn: string, values: unknown[]) => {
    const from = here;
    if (!from || from.table === null || from.table !== activeTable || values.length === 0) return;
    let reply: D1QueryResult;
    try {
      reply = await d1Query<D1QueryResult>(from.projectPath, from.database, deleteStatement(from.table, keyColumn, values.length), values);
    } catch (error) {
      showToast("error", simplifyD1Error(failureText(error)));
      throw error;
    }
    const deleted = reply.rows.map((row) => row[0]);
    setShown((current) => (current === from ? { ...current, result: withoutRows(current.result, keyColumn, deleted) } : current));
    showToast("success", `Deleted ${deleted.length} rows`);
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
    await rerunShown(activeTable).catch((error: unknown) => {
      setShown(undefined);
      showToast("error", simplifyD1Error(failureText(error)));
    });
    await reloadTables();
  });

  return {
    sql: sql.editor, activeTable, deletableBy, tables, tablesLoaded: tablesQuery.isFetched,
    tablesError: database === null ? null : firstLoadError(tablesQuery), schema, result: here?.result, executing, refreshing,
    run, openTable, refresh, deleteRows, generateData,
  };
}
