export type SqlDialect = "sqlite" | "postgresql";

// One column of the active table, as the result table and completion use it.
export interface ColumnSchema {
  name: string;
  type: string;
  nullable: boolean;
  primaryKey: boolean;
}

// One column as the test-data dialog takes it.
export interface TableColumn {
  name: string;
  type: string;
  notnull: boolean;
  pk: boolean;
}

export interface SchemaHint {
  tables: Array<{ name: string; schema?: string }>;
  activeTable?: string;
  columns?: ColumnSchema[];
}

export interface QueryData {
  columns: string[];
  rows: unknown[][];
}
