import type { SQLNamespace } from "@codemirror/lang-sql";
import type { SchemaHint } from "./types";

// Tables for completion: under "schema.name" when they have a schema, and
// under the bare name unless another table took it first; the active table
// carries its column names.
export function completionSchema(hint: SchemaHint | undefined): SQLNamespace {
  const out: Record<string, string[]> = {};
  if (!hint) return out;
  const columnsOf = (name: string) =>
    name === hint.activeTable ? (hint.columns ?? []).map((c) => c.name) : [];
  for (const table of hint.tables) {
    const columns = columnsOf(table.name);
    if (table.schema) out[`${table.schema}.${table.name}`] = columns;
    if (!(table.name in out)) out[table.name] = columns;
  }
  return out;
}
