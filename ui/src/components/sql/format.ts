// The SQL formatter. It works on tokens, so quoted strings, quoted
// identifiers and comments come out exactly as they went in.

export type TokenKind = "space" | "word" | "quoted" | "comment" | "other";
export interface Token {
  kind: TokenKind;
  text: string;
}

const KEYWORDS = new Set(
  (
    "SELECT FROM WHERE AND OR NOT IN LIKE BETWEEN JOIN LEFT RIGHT INNER OUTER FULL CROSS ON GROUP BY " +
    "HAVING ORDER ASC DESC LIMIT OFFSET INSERT INTO VALUES UPDATE SET DELETE CREATE TABLE INDEX VIEW " +
    "DROP ALTER ADD COLUMN PRIMARY KEY FOREIGN REFERENCES UNIQUE CHECK DEFAULT NULL EXISTS AS DISTINCT " +
    "ALL UNION INTERSECT EXCEPT CASE WHEN THEN ELSE END CAST COALESCE NULLIF COUNT SUM AVG MIN MAX " +
    "AUTOINCREMENT SERIAL INTEGER TEXT REAL BLOB VARCHAR BOOLEAN TIMESTAMP DATE TIME BEGIN COMMIT " +
    "ROLLBACK TRANSACTION WITH RECURSIVE"
  ).split(" "),
);

const SINGLE_CLAUSES = new Set(["FROM", "WHERE", "AND", "OR", "JOIN", "HAVING", "LIMIT", "OFFSET", "SET", "VALUES"]);
// First word -> the word that must follow it for the pair to be a clause.
const PAIR_CLAUSES: Record<string, string> = { LEFT: "JOIN", RIGHT: "JOIN", INNER: "JOIN", GROUP: "BY", ORDER: "BY" };

// Finds where a quoted run starting at `from` ends (exclusive); a doubled
// closing character stays inside.
function quotedEnd(text: string, from: number, close: string): number {
  let i = from + 1;
  while (i < text.length) {
    if (text[i] === close) {
      if (text[i + 1] === close) i += 2;
      else return i + 1;
    } else i += 1;
  }
  return text.length;
}

const dollarTag = /^\$([A-Za-z_][A-Za-z0-9_]*)?\$/;

export function tokenize(text: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  const push = (kind: TokenKind, end: number) => {
    tokens.push({ kind, text: text.slice(i, end) });
    i = end;
  };
  while (i < text.length) {
    const ch = text[i] ?? "";
    const next = text[i + 1];
    if (/\s/.test(ch)) {
      let end = i + 1;
      while (end < text.length && /\s/.test(text[end] ?? "")) end += 1;
      push("space", end);
    } else if (ch === "-" && next === "-") {
      const nl = text.indexOf("\n", i);
      push("comment", nl < 0 ? text.length : nl);
    } else if (ch === "/" && next === "*") {
      const close = text.indexOf("*/", i + 2);
      push("comment", close < 0 ? text.length : close + 2);
    } else if (ch === "'" || ch === '"' || ch === "`") {
      push("quoted", quotedEnd(text, i, ch));
    } else if (ch === "[") {
      const close = text.indexOf("]", i);
      push("quoted", close < 0 ? text.length : close + 1);
    } else if (ch === "$" && dollarTag.test(text.slice(i))) {
      const tag = dollarTag.exec(text.slice(i))?.[0] ?? "$$";
      const close = text.indexOf(tag, i + tag.length);
      push("quoted", close < 0 ? text.length : close + tag.length);
    } else if (/[A-Za-z_]/.test(ch)) {
      let end = i + 1;
      while (end < text.length && /[A-Za-z0-9_$]/.test(text[end] ?? "")) end += 1;
      push("word", end);
    } else {
      push("other", i + 1);
    }
  }
  return tokens;
}

const upper = (token: Token | undefined) => (token?.kind === "word" ? token.text.toUpperCase() : "");

// How many tokens the clause starting at `at` spans; 0 when none starts there.
function clauseLength(tokens: Token[], at: number): number {
  const word = upper(tokens[at]);
  const second = PAIR_CLAUSES[word];
  if (second && tokens[at + 1]?.kind === "space" && upper(tokens[at + 2]) === second) return 3;
  if (!SINGLE_CLAUSES.has(word)) return 0;
  // JOIN right after LEFT, RIGHT or INNER belongs to that pair.
  if (word === "JOIN" && PAIR_CLAUSES[upper(tokens[at - 2])] === "JOIN" && tokens[at - 1]?.kind === "space") return 0;
  return 1;
}

function startsWithClause(line: Token[]): boolean {
  return line.length > 0 && clauseLength(line, 0) > 0;
}

export function formatSql(text: string): string {
  if (text.trim() === "") return text;
  const tokens = tokenize(text).map((t) =>
    t.kind === "word" && KEYWORDS.has(t.text.toUpperCase()) ? { ...t, text: t.text.toUpperCase() } : t,
  );
  for (let i = 1; i < tokens.length; i += 1) {
    const length = clauseLength(tokens, i);
    if (length === 0) continue;
    const before = tokens[i - 1];
    const after = tokens[i + length];
    if (before?.kind !== "space" || after?.kind !== "space") continue;
    before.text = "\n";
    after.text = " ";
    i += length;
  }
  const lines: Token[][] = [[]];
  for (const token of tokens) {
    if (token.kind === "space" && token.text.includes("\n")) {
      for (let n = token.text.split("\n").length - 1; n > 0; n -= 1) lines.push([]);
    } else {
      lines[lines.length - 1]?.push(token);
    }
  }
  const rendered = lines.map((line, index) => {
    while (line[0]?.kind === "space") line.shift();
    while (line[line.length - 1]?.kind === "space") line.pop();
    const body = line.map((t) => t.text).join("");
    if (body === "") return "";
    return index === 0 || startsWithClause(line) ? body : `  ${body}`;
  });
  return rendered.join("\n").trim();
}
