import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import {
  StreamLanguage,
  bracketMatching,
  defaultHighlightStyle,
  foldGutter,
  foldService,
  matchBrackets,
  syntaxHighlighting,
} from "@codemirror/language";
import { json } from "@codemirror/legacy-modes/mode/javascript";
import { EditorState } from "@codemirror/state";
import { EditorView, keymap, lineNumbers, placeholder as placeholderText } from "@codemirror/view";
import { useEffect, useRef } from "react";

// A line that ends in "{" or "[" folds up to its matching bracket.
const bracketFold = foldService.of((state, from, to) => {
  const line = state.doc.lineAt(from).text.trimEnd();
  if (!line.endsWith("{") && !line.endsWith("[")) return null;
  const end = from + line.length;
  const match = matchBrackets(state, end - 1, 1);
  if (!match?.matched || !match.end || match.end.from <= to) return null;
  return { from: end, to: match.end.from };
});

// An editable JSON text with line numbers, folding, bracket matching and
// closing, and completion. The text is the caller's; edits are reported.
export function JsonEditor({
  value,
  onChange,
  height,
  placeholder,
}: {
  value: string;
  onChange: (text: string) => void;
  height: number;
  placeholder: string;
}) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const report = useRef(onChange);
  report.current = onChange;

  useEffect(() => {
    if (!host.current) return;
    const editor = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: value,
        extensions: [
          lineNumbers(),
          history(),
          foldGutter(),
          bracketFold,
          bracketMatching(),
          closeBrackets(),
          autocompletion(),
          StreamLanguage.define(json),
          syntaxHighlighting(defaultHighlightStyle),
          placeholderText(placeholder),
          keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...historyKeymap, ...completionKeymap]),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) report.current(update.state.doc.toString());
          }),
          EditorView.theme({
            "&": { height: `${height}px`, fontSize: "12px" },
            ".cm-scroller": { fontFamily: "var(--font-mono)", overflow: "auto" },
          }),
        ],
      }),
    });
    view.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
    };
    // The editor is built once; later values arrive through the effect below.
  }, [height, placeholder]);

  useEffect(() => {
    const editor = view.current;
    if (editor && editor.state.doc.toString() !== value) {
      editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: value } });
    }
  }, [value]);

  return <div ref={host} data-testid="json-editor" className="overflow-hidden rounded-md border border-gray-200" />;
}
