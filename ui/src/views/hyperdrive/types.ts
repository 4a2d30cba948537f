// The records of the Hyperdrive commands (camelCase keys).
export interface HyperdriveConnectionInfo {
  binding: string;
  id: string;
  host: string | null;
  port: number | null;
  database: string | null;
  user: string | null;
  isConnected: boolean;
  error: string | null;
}

// The stored table column a result column shows, as the server names it.
export interface ColumnOrigin {
  schema: string;
  table: string;
  column: string;
}

export interface HyperdriveQueryResult {
  columns: string[];
  rows: unknown[][];
  rowCount: number;
  // One per result column, also when no row came and `columns` is empty; null
  // where the server names no single stored column.
  origins?: Array<ColumnOrigin | null>;
}

export interface HyperdriveTableInfo {
  name: string;
  schema: string;
  tableType: string;
}

export interface HyperdriveColumnInfo {
  name: string;
  dataType: string;
  isNullable: boolean;
  columnDefault: string | null;
  isPrimaryKey: boolean;
}

// What the result table shows: the rows of the last statement and its time.
export interface ShownResult extends HyperdriveQueryResult {
  duration: number;
}

export interface ActiveTable {
  name: string;
  schema: string;
}
