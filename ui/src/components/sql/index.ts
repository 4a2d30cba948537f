export { DataTable } from "./DataTable";
export type { DataTableProps } from "./DataTable";
export { SqlEditor } from "./SqlEditor";
export type { SqlEditorConfig, SqlEditorProps } from "./SqlEditor";
export type { ColumnSchema, QueryData, SchemaHint, SqlDialect, TableColumn } from "./types";
