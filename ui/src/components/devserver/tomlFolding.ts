import type { EditorState } from "@codemirror/state";

const header = /^\s*\[/;

// A TOML table folds from the end of its header line to the last non-blank
// line before the next header.
export function tomlTableFold(
  state: EditorState,
  lineStart: number,
): { from: number; to: number } | null {
  const doc = state.doc;
  const first = doc.lineAt(lineStart);
  if (!header.test(first.text)) return null;
  let lastContent = first;
  for (let n = first.number + 1; n <= doc.lines; n += 1) {
    const line = doc.line(n);
    if (header.test(line.text)) break;
    if (line.text.trim() !== "") lastContent = line;
  }
  return lastContent.number > first.number ? { from: first.to, to: lastContent.to } : null;
}
