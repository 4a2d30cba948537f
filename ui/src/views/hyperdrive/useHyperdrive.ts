import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { useEditorText } from "../../components/sql/useEditorText";
import { useToast } from "../../components/toast/toastContext";
import { hyperdriveGetSchema, hyperdriveGetTables, hyperdriveQuery, hyperdriveTestConnection } from "../../lib/commands";
import { useLatestCall } from "../../hooks/useLatestCall";
import { useStableCallback } from "../../hooks/useStableCallback";
import { failureText } from "../../lib/errors";
import { loadPerMount, queryKeys } from "../../lib/queryKeys";
import type { HyperdriveBinding } from "../../stores/projectTypes";
import { exactKeyType, ownColumns, showsTable } from "./origins";
import { deleteStatement, firstRowsStatement, withoutDeleted } from "./sql";
import type {
  ActiveTable,
  HyperdriveColumnInfo,
  HyperdriveConnectionInfo,
  HyperdriveQueryResult,
  HyperdriveTableInfo,
  ShownResult,
} from "./types";

interface Connection {
  record: HyperdriveConnectionInfo | null;
  tables: HyperdriveTableInfo[];
  connecting: boolean;
}

const failureRecord = (binding: HyperdriveBinding, error: unknown): HyperdriveConnectionInfo => ({
  binding: binding.binding,
  id: binding.id,
  host: null,
  port: null,
  database: null,
  user: null,
  isConnected: false,
  error: failureText(error),
});

const sameTable = (a: ActiveTable, b: ActiveTable) => a.name === b.name && a.schema === b.schema;

async function timed(connectionString: string, sql: string): Promise<ShownResult> {
  const began = performance.now();
  const result = await hyperdriveQuery<HyperdriveQueryResult>(connectionString, sql);
  return { ...result, duration: Math.round(performance.now() - began) };
}

// One binding's database: the connection (test and table list), the active
// table with its columns, and the last result. Each command opens its own
// connection, so "connected" is the view's belief from the last test.
export function useHyperdrive(projectPath: string, binding: HyperdriveBinding | null) {
  const queryClient = useQueryClient();
  const { showToast } = useToast();
  const connectionString = binding?.localConnectionString ?? null;
  const [connection, setConnection] = useState<Connection>({ record: null, tables: [], connecting: false });
  // Only the latest connect or disconnect counts,
  // so a connect that was overtaken cannot undo a later one.
  const connects = useLatestCall();
  const [active, setActive] = useState<ActiveTable | null>(null);
  const [result, setResult] = useState<ShownResult | null>(null);
  // The table whose own columns the result shows, by the server, with those
  // that hold its values as stored: only keys among those may be deleted.
  const [resultTable, setResultTable] = useState<{ table: ActiveTable; stored: ReadonlySet<string> } | null>(null);
  const show = (next: ShownResult | null, table: ActiveTable | null) => {
    setResult(next);
    setResultTable(next && table && showsTable(next, table) ? { table, stored: ownColumns(next, table) } : null);
  };
  const [executing, setExecuting] = useState(false);
  const running = useRef(0);
  const [refreshing, setRefreshing] = useState(false);
  // Only the last statement asked may show its answer, under the table it was asked for.
  const latest = useLatestCall();
  const editorText = useEditorText("SELECT * FROM ");

  const columnsKey = (table: ActiveTable | null) =>
    queryKeys.hyperdriveColumns(projectPath, binding?.binding ?? "", table?.schema ?? "", table?.name ?? "");

  const runShown = async (sql: string, table: ActiveTable | null) => {
    if (!connectionString) return;
    const current = latest.begin();
    running.current += 1;
    setExecuting(true);
    try {
      const next = await timed(connectionString, sql);
      if (current()) show(next, table);
    } catch (error) {
      if (current()) {
        show(null, null);
        showToast("error", failureText(error));
      }
    } finally {
      running.current -= 1;
      if (running.current === 0) setExecuting(false);
    }
  };

  const openTable = async (table: ActiveTable) => {
    if (!connectionString) return;
    const statement = firstRowsStatement(table);
    setActive(table);
    editorText.set(statement);
    // A result of the table left behind no longer shows under this one.
    latest.drop();
    show(null, null);
    try {
      await queryClient.fetchQuery({
        queryKey: columnsKey(table),
        queryFn: () => hyperdriveGetSchema<HyperdriveColumnInfo[]>(connectionString, table.name, table.schema),
        ...loadPerMount,
      });
    } catch (error) {
      queryClient.setQueryData(columnsKey(table), []);
      console.error("Failed to fetch schema:", error);
      return;
    }
    await runShown(statement, table);
  };

  const columns = useQuery({
    queryKey: columnsKey(active),
    enabled: false,
    ...loadPerMount,
    queryFn: () => [] as HyperdriveColumnInfo[],
  }).data;

  const record = connection.record;
  const connected = record?.isConnected === true;

  const clearTable = () => {
    latest.drop();
    setActive(null);
    show(null, null);
  };

  const connect = async () => {
    if (!binding || connectionString === null) return;
    const mine = connects.begin();
    clearTable();
    setConnection((now) => ({ ...now, connecting: true }));
    let next: Omit<Connection, "connecting">;
    try {
      const tested = await hyperdriveTestConnection<HyperdriveConnectionInfo>(connectionString);
      const tables = tested.isConnected ? await hyperdriveGetTables<HyperdriveTableInfo[]>(connectionString) : [];
      next = { record: tested, tables };
    } catch (error) {
      next = { record: failureRecord(binding, error), tables: [] };
    }
    if (!mine()) return;
    setConnection({ ...next, connecting: false });
    const first = next.tables[0];
    if (first) void openTable({ name: first.name, schema: first.schema });
  };

  // Entering the binding connects; leaving it drops whatever is still on its way.
  useEffect(() => {
    void connect();
    return () => {
      connects.drop();
    };
  }, []); // once: the view is keyed by the binding

  // No backend call: the record stays, marked not connected.
  const disconnect = () => {
    connects.drop();
    clearTable();
    setConnection((now) => ({
      record: now.record && { ...now.record, isConnected: false },
      tables: [],
      connecting: false,
    }));
  };

  const setTables = (tables: HyperdriveTableInfo[]) => setConnection((now) => ({ ...now, tables }));

  const run = async (sql: string) => {
    if (!connectionString || sql.trim() === "") return;
    await runShown(sql, active);
  };

  const refresh = async () => {
    if (!connectionString || !connected) return;
    // Taken now: a statement asked while the table list reloads wins over this one.
    const current = latest.begin();
    setRefreshing(true);
    try {
      const tables = await hyperdriveGetTables<HyperdriveTableInfo[]>(connectionString);
      setTables(tables);
      if (active) {
        const typed = editorText.current();
        const text = typed.trim() === "" ? firstRowsStatement(active) : typed;
        const next = await timed(connectionString, text);
        if (current()) show(next, active);
      }
    } catch (error) {
      console.error("Failed to refresh:", error);
    } finally {
      setRefreshing(false);
    }
  };

  // Throws so that the result table keeps its selection.
  const deleteRows = useStableCallback(async (keyColumn: string, values: unknown[]) => {
    if (!connectionString || !active || values.length === 0) return;
    let reply: HyperdriveQueryResult;
    try {
      reply = await hyperdriveQuery<HyperdriveQueryResult>(connectionString, deleteStatement(active, keyColumn, values));
    } catch (error) {
      showToast("error", failureText(error));
      throw error;
    }
    const deleted = reply.rows.map((row) => row[0]);
    setResult((shown) => {
      const rows = shown && withoutDeleted(shown.columns, shown.rows, keyColumn, deleted);
      return shown && rows ? { ...shown, rows, rowCount: rows.length } : shown;
    });
    showToast("success", `Deleted ${deleted.length} rows`);
  });

  const generateData = useStableCallback(async (insertStatement: string) => {
    if (!connectionString || !active) return;
    try {
      await hyperdriveQuery(connectionString, insertStatement);
      await run(editorText.current());
      setTables(await hyperdriveGetTables<HyperdriveTableInfo[]>(connectionString));
    } catch (error) {
      showToast("error", failureText(error));
      throw error;
    }
  });

  const resultIsActiveTable = connected && active !== null && resultTable !== null && sameTable(resultTable.table, active);

  return {
    record,
    connected,
    connecting: connection.connecting,
    tables: connected ? connection.tables : [],
    active: connected ? active : null,
    columns: connected && active ? (columns ?? []) : [],
    result: connected ? result : null,
    // Whether the result shows the active table's own rows.
    resultIsActiveTable,
    // Whether a key names the rows the user ticked: the active table's own
    // column, as stored, of a type that reaches the page exactly.
    deletableBy: (key: string | undefined) =>
      resultIsActiveTable &&
      key !== undefined &&
      resultTable?.stored.has(key) === true &&
      exactKeyType((columns ?? []).find((c) => c.name === key)?.dataType),
    executing,
    refreshing,
    editor: editorText.editor,
    connect,
    disconnect,
    openTable,
    run,
    refresh,
    deleteRows,
    generateData,
  };
}
