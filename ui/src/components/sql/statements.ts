// Splitting the editor text into statements and picking the one to run.

// Semicolons inside single- or double-quoted text do not split; a quote after
// a backslash neither opens nor closes one. Comments are not recognised.
export function splitStatements(text: string): string[] {
  const out: string[] = [];
  let quote: string | null = null;
  let start = 0;
  for (let i = 0; i < text.length; i += 1) {
    const ch = text[i];
    if ((ch === "'" || ch === '"') && text[i - 1] !== "\\") {
      if (quote === null) quote = ch;
      else if (quote === ch) quote = null;
    } else if (ch === ";" && quote === null) {
      const statement = text.slice(start, i).trim();
      if (statement !== "") out.push(statement);
      start = i + 1;
    }
  }
  const rest = text.slice(start).trim();
  if (rest !== "") out.push(rest);
  return out;
}

export function statementAtCursor(text: string, cursor: number): string {
  const statements = splitStatements(text);
  if (statements.length === 0) return text.trim();
  if (statements.length === 1) return statements[0] ?? "";
  let from = 0;
  for (const statement of statements) {
    const at = text.indexOf(statement, from);
    if (at < 0) continue;
    const end = at + statement.length;
    if (cursor >= at && cursor <= end + 1) return statement;
    from = end + 1;
  }
  return statements[statements.length - 1] ?? "";
}

// What Run hands to the host: the statement at the cursor when there are
// several, else the whole text trimmed (a final semicolon kept).
export function statementToRun(text: string, cursor: number): string {
  return splitStatements(text).length > 1 ? statementAtCursor(text, cursor) : text.trim();
}
