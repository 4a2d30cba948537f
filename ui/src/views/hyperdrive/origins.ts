// Which result columns show the active table's values as stored, by the
// origins the server gave for them rather than by reading the statement: the
// server resolves names by its search path, and reads strings and subscripts
// as it alone knows how.
import type { ActiveTable, ColumnOrigin, HyperdriveQueryResult } from "./types";

const inTable = (origin: ColumnOrigin | null | undefined, table: ActiveTable): origin is ColumnOrigin =>
  origin !== null && origin !== undefined && origin.schema === table.schema && origin.table === table.name;

// Whether any column of the result is one of the table's own.
export const showsTable = (result: HyperdriveQueryResult, table: ActiveTable): boolean =>
  (result.origins ?? []).some((origin) => inTable(origin, table));

// The names under which the table's column of that same name shows, at every
// place the name appears in the result.
export function ownColumns(result: HyperdriveQueryResult, table: ActiveTable): ReadonlySet<string> {
  const stored = new Set<string>();
  const foreign = new Set<string>();
  result.columns.forEach((name, place) => {
    const origin = result.origins?.[place];
    if (inTable(origin, table) && origin.column === name) stored.add(name);
    else foreign.add(name);
  });
  for (const name of foreign) stored.delete(name);
  return stored;
}

// Column types whose cells reach the page exactly as stored, so that a key
// read from them names its row: integers as JSON numbers (each value is
// checked against 2^53 by the result table), and texts. Times and timestamps
// lose their fractions on the way, numbers of other kinds their digits.
const EXACT_KEY_TYPES = new Set(["smallint", "integer", "bigint", "text", "character varying", "character", "uuid", "name", "boolean"]);

export const exactKeyType = (dataType: string | undefined): boolean => dataType !== undefined && EXACT_KEY_TYPES.has(dataType);
