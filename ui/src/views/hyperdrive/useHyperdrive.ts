import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useToast } from "../../components/toast/toastContext";
import { hyperdriveGetSchema, hyperdriveGetTables, hyperdriveQuery, hyperdriveTestConnection } from "../../lib/commands";
import { failureText } from "../../lib/errors";
import { loadPerMount, queryKeys } from "../../lib/queryKeys";
import type { HyperdriveBinding } from "../../stores/projectTypes";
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
  record: HyperdriveConnectionInfo;
  tables: HyperdriveTableInfo[];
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
  const connectionKey = queryKeys.hyperdriveConnection(projectPath, binding?.binding ?? "");
  const [disconnected, setDisconnected] = useState(false);
  const [active, setActive] = useState<ActiveTable | null>(null);
  const [result, setResult] = useState<ShownResult | null>(null);
  const [executing, setExecuting] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [editorValue, setEditorValue] = useState("SELECT * FROM ");

  const columnsKey = (table: ActiveTable | null) =>
    queryKeys.hyperdriveColumns(projectPath, binding?.binding ?? "", table?.schema ?? "", table?.name ?? "");

  const runShown = async (sql: string) => {
    if (!connectionString) return;
    setExecuting(true);
    try {
      setResult(await timed(connectionString, sql));
    } catch (error) {
      setResult(null);
      showToast("error", failureText(error));
    } finally {
      setExecuting(false);
    }
  };

  const openTable = async (table: ActiveTable) => {
    if (!connectionString) return;
    const statement = firstRowsStatement(table);
    setActive(table);
    setEditorValue(statement);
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
    await runShown(statement);
  };

  const connection = useQuery({
    queryKey: connectionKey,
    enabled: connectionString !== null,
    retry: false,
    ...loadPerMount,
    queryFn: async (): Promise<Connection> => {
      if (!binding || connectionString === null) throw new Error("no connection string");
      try {
        const record = await hyperdriveTestConnection<HyperdriveConnectionInfo>(connectionString);
        if (!record.isConnected) return { record, tables: [] };
        const tables = await hyperdriveGetTables<HyperdriveTableInfo[]>(connectionString);
        const first = tables[0];
        if (first) void openTable({ name: first.name, schema: first.schema });
        return { record, tables };
      } catch (error) {
        return { record: failureRecord(binding, error), tables: [] };
      }
    },
  });

  const columns = useQuery({
    queryKey: columnsKey(active),
    enabled: false,
    ...loadPerMount,
    queryFn: () => [] as HyperdriveColumnInfo[],
  }).data;

  const record = connection.data?.record ?? null;
  const connected = record?.isConnected === true && !disconnected;

  const clearTable = () => {
    setActive(null);
    setResult(null);
  };

  const connect = async () => {
    setDisconnected(false);
    clearTable();
    await connection.refetch();
  };

  const disconnect = () => {
    setDisconnected(true);
    clearTable();
  };

  const run = async (sql: string) => {
    if (!connectionString || sql.trim() === "") return;
    await runShown(sql);
  };

  const refresh = async () => {
    if (!connectionString || !connected) return;
    setRefreshing(true);
    try {
      const tables = await hyperdriveGetTables<HyperdriveTableInfo[]>(connectionString);
      queryClient.setQueryData<Connection>(connectionKey, (old) => (old ? { ...old, tables } : old));
      if (active) {
        const text = editorValue.trim() === "" ? firstRowsStatement(active) : editorValue;
        setResult(await timed(connectionString, text));
      }
    } catch (error) {
      console.error("Failed to refresh:", error);
    } finally {
      setRefreshing(false);
    }
  };

  // Throws so that the result table keeps its selection.
  const deleteRows = async (keyColumn: string, values: unknown[]) => {
    if (!connectionString || !active || values.length === 0) return;
    try {
      await hyperdriveQuery(connectionString, deleteStatement(active, keyColumn, values));
    } catch (error) {
      showToast("error", failureText(error));
      throw error;
    }
    setResult((shown) => {
      const rows = shown && withoutDeleted(shown.columns, shown.rows, keyColumn, values);
      return shown && rows ? { ...shown, rows, rowCount: rows.length } : shown;
    });
    showToast("success", `Deleted ${values.length} rows`);
  };

  const generateData = async (insertStatement: string) => {
    if (!connectionString || !active) return;
    try {
      await hyperdriveQuery(connectionString, insertStatement);
      await run(editorValue);
      const tables = await hyperdriveGetTables<HyperdriveTableInfo[]>(connectionString);
      queryClient.setQueryData<Connection>(connectionKey, (old) => (old ? { ...old, tables } : old));
    } catch (error) {
      showToast("error", failureText(error));
      throw error;
    }
  };

  return {
    record,
    connected,
    connecting: connection.isFetching,
    tables: connected ? (connection.data?.tables ?? []) : [],
    active: connected ? active : null,
    columns: connected && active ? (columns ?? []) : [],
    result: connected ? result : null,
    executing,
    refreshing,
    editorValue,
    setEditorValue,
    connect,
    disconnect,
    openTable,
    run,
    refresh,
    deleteRows,
    generateData,
  };
}
