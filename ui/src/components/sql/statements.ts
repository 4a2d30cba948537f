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

// Only line and block comments: nothing SQLite could run. Such a piece is
// what follows a statement's semicolon ("…id = 4; -- note"), so the cursor
// in it stands for the statement before.
export function onlyComments(statement: string): boolean {
  let i = 0;
  while (i < statement.length) {
    const ch = statement[i] ?? "";
    if (/\s/.test(ch)) {
      i += 1;
    } else if (statement.startsWith("--", i)) {
      const end = statement.indexOf("\n", i);
      i = end < 0 ? statement.length : end + 1;
    } else if (statement.startsWith("/*", i)) {
      const end = statement.indexOf("*/", i + 2);
      i = end < 0 ? statement.length : end + 2;
    } else {
      return false;
    }
  }
  return true;
}

// The runnable statement nearest to `index`: itself, else the closest one
// before it, else the closest one after it.
function runnableNear(statements: string[], index: number): string {
  const before = statements.slice(0, index + 1).reverse();
  const after = statements.slice(index + 1);
  return [...before, ...after].find((statement) => !onlyComments(statement)) ?? statements[index] ?? "";
}

export function statementAtCursor(text: string, cursor: number): string {
  const statements = splitStatements(text);
  if (statements.length === 0) return text.trim();
  if (statements.length === 1) return statements[0] ?? "";
  let from = 0;
  for (const [index, statement] of statements.entries()) {
    const at = text.indexOf(statement, from);
    if (at < 0) continue;
    const end = at + statement.length;
    if (cursor >= at && cursor <= end + 1) return runnableNear(statements, index);
    from = end + 1;
  }
  return runnableNear(statements, statements.length - 1);
}

// What Run hands to the host: the statement at the cursor when there are
// several, else the whole text trimmed (a final semicolon kept).
export function statementToRun(text: string, cursor: number): string {
  return splitStatements(text).length > 1 ? statementAtCursor(text, cursor) : text.trim();
}
