// Whether a result shows rows of one table alone, and which of its columns
// hold that table's values as stored, so that keys taken from it name rows
// the user saw. Row deletion is offered only for such results and keys.
// SQLite's reading: PostgreSQL results carry their columns' origins instead.
import { type Token, tokenize } from "./format";

const SET_WORDS = new Set(["JOIN", "UNION", "INTERSECT", "EXCEPT"]);
const AFTER_TABLE = new Set(["WHERE", "ORDER", "LIMIT", "OFFSET"]);
// Words that fold several rows into one result row.
const MERGING_WORDS = new Set(["DISTINCT", "GROUP", "HAVING"]);
const AGGREGATES = new Set(
  (
    "count sum avg min max total group_concat string_agg array_agg json_agg jsonb_agg json_object_agg " +
    "jsonb_object_agg json_group_array json_group_object bool_and bool_or every bit_and bit_or bit_xor " +
    "stddev stddev_pop stddev_samp variance var_pop var_samp median mode percentile_cont percentile_disc " +
    "xmlagg range_agg range_intersect_agg corr covar_pop covar_samp"
  ).split(" "),
);
// Bare words that read as a column but are values of their own.
const VALUE_WORDS = new Set(
  (
    "NULL TRUE FALSE CURRENT_DATE CURRENT_TIME CURRENT_TIMESTAMP LOCALTIME LOCALTIMESTAMP USER " +
    "CURRENT_USER SESSION_USER CURRENT_ROLE CURRENT_CATALOG CURRENT_SCHEMA SYSTEM_USER"
  ).split(" "),
);

const upper = (token: Token | undefined) => (token?.kind === "word" ? token.text.toUpperCase() : "");

// The name a quoted identifier spells (double quotes, backticks or
// brackets), or undefined for a string.
function quotedName(token: Token): string | undefined {
  const { text } = token;
  if (text.length < 2) return undefined;
  const [open, close] = [text[0], text[text.length - 1]];
  if (open === '"' && close === '"') return text.slice(1, -1).replaceAll('""', '"');
  if (open === "`" && close === "`") return text.slice(1, -1).replaceAll("``", "`");
  if (open === "[" && close === "]") return text.slice(1, -1);
  return undefined;
}

const isIdentifier = (token: Token | undefined) =>
  token !== undefined &&
  (token.kind === "word" ? !VALUE_WORDS.has(token.text.toUpperCase()) : token.kind === "quoted" && quotedName(token) !== undefined);

// A quoted identifier names exactly its text; a bare one ignores case.
function names(token: Token | undefined, name: string): boolean {
  if (token?.kind === "quoted") return quotedName(token) === name;
  return token?.kind === "word" && token.text.toLowerCase() === name.toLowerCase();
}

const significant = (statement: string) => tokenize(statement).filter((t) => t.kind !== "space" && t.kind !== "comment");

const fromIndex = (tokens: Token[]) => tokens.findIndex((t) => upper(t) === "FROM");

// SELECT ... FROM table with one FROM, no join or set operation, only WHERE,
// ORDER BY, LIMIT or OFFSET after the name, and nothing that merges rows.
function readsRows(tokens: Token[], table: string): boolean {
  const words = tokens.filter((t) => t.kind === "word").map((t) => t.text.toUpperCase());
  if (upper(tokens[0]) !== "SELECT") return false;
  // One statement only: the database may answer for any that follows.
  if (tokens.some((t, i) => t.text === ";" && i < tokens.length - 1)) return false;
  if (words.filter((w) => w === "FROM").length !== 1 || words.some((w) => SET_WORDS.has(w) || MERGING_WORDS.has(w))) return false;
  if (tokens.some((t, i) => t.kind === "word" && AGGREGATES.has(t.text.toLowerCase()) && tokens[i + 1]?.text === "(")) return false;
  const from = fromIndex(tokens);
  if (!names(tokens[from + 1], table)) return false;
  const next = tokens[from + 2];
  if (next === undefined) return true;
  if (next.text === ";") return tokens.length === from + 3;
  return AFTER_TABLE.has(upper(next));
}

// The select list between SELECT (and ALL) and FROM, split at the commas
// outside parentheses.
function selectItems(tokens: Token[], from: number): Token[][] {
  const items: Token[][] = [[]];
  let depth = 0;
  for (let i = upper(tokens[1]) === "ALL" ? 2 : 1; i < from; i += 1) {
    const token = tokens[i] as Token;
    if (token.text === "(") depth += 1;
    if (token.text === ")") depth -= 1;
    if (depth === 0 && token.text === ",") items.push([]);
    else items[items.length - 1]?.push(token);
  }
  return items;
}

type Item = { kind: "star" } | { kind: "column"; column: Token } | { kind: "other" };

// A select item as `*`, the table's column with or without a name of its
// own, or anything else. A column may be qualified by the table's name.
function classify(item: Token[], table: string): Item {
  const at = names(item[0], table) && item[1]?.text === "." ? 2 : 0;
  if (item[at]?.text === "*") return item.length === at + 1 ? { kind: "star" } : { kind: "other" };
  const column = item[at];
  if (column === undefined || !isIdentifier(column)) return { kind: "other" };
  const rest = item.slice(at + 1);
  const named =
    rest.length === 0 ||
    (rest.length === 1 && isIdentifier(rest[0])) ||
    (rest.length === 2 && upper(rest[0]) === "AS" && (isIdentifier(rest[1]) || rest[1]?.kind === "quoted"));
  return named ? { kind: "column", column } : { kind: "other" };
}

// For a statement that reads rows of `table` alone, the names among the
// result's `columns` under which the table's column of that same name shows
// as stored, at every place the name appears; null for any other statement.
// Each item is matched to its place in the result, so the names the database
// gave are what is checked, whatever its naming rules for expressions: a `*`
// stands for the same number of places wherever it is.
export function storedColumns(
  statement: string,
  table: string,
  columns: readonly string[],
): ReadonlySet<string> | null {
  const tokens = significant(statement);
  if (!readsRows(tokens, table)) return null;
  const items = selectItems(tokens, fromIndex(tokens)).map((item) => classify(item, table));
  const stars = items.filter((item) => item.kind === "star").length;
  const starWidth = stars === 0 ? 0 : (columns.length - (items.length - stars)) / stars;
  const stored = new Set<string>();
  if (stars === 0 ? columns.length !== items.length : !Number.isInteger(starWidth) || starWidth < 1) return stored;

  const places = items.flatMap((item): Item[] => (item.kind === "star" ? Array<Item>(starWidth).fill(item) : [item]));
  const seen = new Set<string>();
  columns.forEach((name, place) => {
    const item = places[place];
    const own = item?.kind === "star" || (item?.kind === "column" && names(item.column, name));
    if (own && !seen.has(name)) stored.add(name);
    if (!own) stored.delete(name);
    seen.add(name);
  });
  return stored;
}
