// Whether a result shows rows of one table alone, so that keys taken from it
// name rows the user saw. Row deletion is offered only for such results.
import { type Token, tokenize } from "./format";
import type { SqlDialect } from "./types";

export interface TableName {
  name: string;
  // PostgreSQL's schema; SQLite tables have none.
  schema?: string;
}

const SET_WORDS = new Set(["JOIN", "UNION", "INTERSECT", "EXCEPT"]);
const AFTER_TABLE = new Set(["WHERE", "ORDER", "LIMIT", "OFFSET"]);

// A double-quoted identifier names exactly its text; a bare one as the dialect
// folds it: SQLite ignores case, PostgreSQL lower-cases it.
function names(token: Token | undefined, name: string, dialect: SqlDialect): boolean {
  if (token?.kind === "quoted") {
    return token.text.length >= 2 && token.text.startsWith('"') && token.text.endsWith('"') && token.text.slice(1, -1).replaceAll('""', '"') === name;
  }
  if (token?.kind !== "word") return false;
  const bare = token.text.toLowerCase();
  return dialect === "sqlite" ? bare === name.toLowerCase() : bare === name;
}

// How many tokens from `at` name the table, or 0 when they do not. An
// unqualified PostgreSQL name is taken to be in "public", the default search path.
function tableReference(tokens: Token[], at: number, table: TableName, dialect: SqlDialect): number {
  if (table.schema !== undefined && tokens[at + 1]?.text === ".") {
    return names(tokens[at], table.schema, dialect) && names(tokens[at + 2], table.name, dialect) ? 3 : 0;
  }
  const unqualified = table.schema === undefined || table.schema === "public";
  return unqualified && names(tokens[at], table.name, dialect) ? 1 : 0;
}

// SELECT ... FROM table with one FROM, no join or set operation, and only
// WHERE, ORDER BY, LIMIT or OFFSET after the name.
export function readsOnlyTable(statement: string, table: TableName, dialect: SqlDialect): boolean {
  const tokens = tokenize(statement).filter((t) => t.kind !== "space" && t.kind !== "comment");
  const words = tokens.filter((t) => t.kind === "word").map((t) => t.text.toUpperCase());
  if (words[0] !== "SELECT" || tokens[0]?.kind !== "word") return false;
  if (words.filter((w) => w === "FROM").length !== 1 || words.some((w) => SET_WORDS.has(w))) return false;
  const from = tokens.findIndex((t) => t.kind === "word" && t.text.toUpperCase() === "FROM");
  const length = tableReference(tokens, from + 1, table, dialect);
  if (length === 0) return false;
  const next = tokens[from + 1 + length];
  if (next === undefined) return true;
  if (next.text === ";") return tokens.length === from + 2 + length;
  return next.kind === "word" && AFTER_TABLE.has(next.text.toUpperCase());
}
