import { foldGutter, foldService, StreamLanguage, syntaxHighlighting, defaultHighlightStyle } from "@codemirror/language";
import { toml } from "@codemirror/legacy-modes/mode/toml";
import { EditorState } from "@codemirror/state";
import { EditorView, lineNumbers } from "@codemirror/view";
import { useEffect, useRef } from "react";
import { tomlTableFold } from "./tomlFolding";

// A read-only TOML view with line numbers and folding.
export function ConfigEditor({ text, height = 400 }: { text: string; height?: number }) {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!host.current) return;
    const view = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: text,
        extensions: [
          lineNumbers(),
          foldService.of(tomlTableFold),
          foldGutter(),
          StreamLanguage.define(toml),
          syntaxHighlighting(defaultHighlightStyle),
          EditorState.readOnly.of(true),
          EditorView.editable.of(false),
          EditorView.theme({
            "&": { height: `${height}px`, fontSize: "12px" },
            ".cm-scroller": { fontFamily: "var(--font-mono)", overflow: "auto" },
          }),
        ],
      }),
    });
    return () => view.destroy();
  }, [text, height]);
  return <div ref={host} data-testid="config-editor" className="overflow-hidden rounded-md border border-gray-200" />;
}
