import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { PostgreSQL, SQLite, sql } from "@codemirror/lang-sql";
import { bracketMatching, defaultHighlightStyle, foldGutter, syntaxHighlighting } from "@codemirror/language";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { Annotation, Compartment, EditorState } from "@codemirror/state";
import {
  crosshairCursor, drawSelection, EditorView, highlightActiveLine, keymap, lineNumbers, placeholder as placeholderText,
  rectangularSelection,
} from "@codemirror/view";
import { useEffect, useRef } from "react";
import type { RefObject } from "react";
import { completionSchema } from "./completion";
import type { SchemaHint, SqlDialect } from "./types";

export interface SqlCodeEditorProps {
  value: string;
  // Changes when the host puts its text in again.
  revision: number;
  // `fromHost` marks the host's own text coming in while React renders.
  onChange: (value: string, fromHost: boolean) => void;
  dialect: SqlDialect;
  schema?: SchemaHint;
  placeholder: string;
  height: number;
  disabled: boolean;
  lineNumbers: boolean;
  autocomplete: boolean;
  onRun: (text: string, cursor: number) => void;
  onFormat: () => void;
  // Filled with the live editor, so its owner reads the document itself.
  handle: RefObject<EditorView | null>;
}

const fromHost = Annotation.define<boolean>();

function dynamicParts(props: SqlCodeEditorProps) {
  return [
    sql({ dialect: props.dialect === "postgresql" ? PostgreSQL : SQLite, schema: completionSchema(props.schema), upperCaseKeywords: true }),
    props.autocomplete ? autocompletion() : [],
    props.lineNumbers ? lineNumbers() : [],
    EditorState.readOnly.of(props.disabled),
    EditorView.editable.of(!props.disabled),
    placeholderText(props.placeholder),
    EditorView.theme({
      "&": { height: `${props.height}px`, fontSize: "13px", opacity: props.disabled ? "0.6" : "1" },
      ".cm-scroller": { fontFamily: "var(--font-mono)", overflow: "auto" },
    }),
  ];
}

// CodeMirror bound to a text the host owns. Callbacks go through a ref, so
// the editor is built once and only reconfigured when its settings change.
export function SqlCodeEditor(props: SqlCodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const settings = useRef(new Compartment());

  useEffect(() => {
    if (!host.current) return;
    const editor = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: latest.current.value,
        extensions: [
          keymap.of([
            {
              key: "Mod-Enter",
              preventDefault: true,
              run: (v) => {
                latest.current.onRun(v.state.doc.toString(), v.state.selection.main.head);
                return true;
              },
            },
            {
              key: "Mod-Shift-f",
              preventDefault: true,
              run: () => {
                latest.current.onFormat();
                return true;
              },
            },
            ...closeBracketsKeymap,
            ...completionKeymap,
            ...searchKeymap,
            ...historyKeymap,
            ...defaultKeymap,
          ]),
          history(),
          foldGutter(),
          highlightActiveLine(),
          bracketMatching(),
          closeBrackets(),
          drawSelection(),
          EditorState.allowMultipleSelections.of(true),
          rectangularSelection(),
          crosshairCursor(),
          highlightSelectionMatches(),
          syntaxHighlighting(defaultHighlightStyle),
          settings.current.of(dynamicParts(latest.current)),
          EditorView.updateListener.of((update) => {
            if (!update.docChanged) return;
            const hosts = update.transactions.some((tr) => tr.annotation(fromHost) === true);
            latest.current.onChange(update.state.doc.toString(), hosts);
          }),
        ],
      }),
    });
    view.current = editor;
    const handle = latest.current.handle;
    handle.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
      handle.current = null;
    };
  }, []);

  const { dialect, placeholder, height, disabled, autocomplete } = props;
  const showLines = props.lineNumbers;
  // By content, so a host that builds a new hint object each render does not
  // rebuild the language support each time.
  const schemaKey = JSON.stringify(props.schema ?? null);
  useEffect(() => {
    view.current?.dispatch({ effects: settings.current.reconfigure(dynamicParts(latest.current)) });
  }, [dialect, schemaKey, placeholder, height, disabled, autocomplete, showLines]);

  // The host replaced the text (a template, history, a table click).
  useEffect(() => {
    const editor = view.current;
    if (!editor || editor.state.doc.toString() === props.value) return;
    editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: props.value }, annotations: fromHost.of(true) });
  }, [props.value, props.revision]);

  return <div ref={host} data-testid="sql-editor" className="overflow-hidden border-y border-gray-200" />;
}
