import { EditorView } from "@codemirror/view";
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SqlEditor } from "../SqlEditor";
import type { SqlEditorProps } from "../SqlEditor";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// jsdom lays nothing out; the editor measures text ranges all the same.
const noRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
Range.prototype.getClientRects = noRects;
Range.prototype.getBoundingClientRect = () => new DOMRect();

let host: HTMLDivElement | null = null;
afterEach(() => {
  host?.remove();
  host = null;
  localStorage.clear();
});

// A host whose copy of the text has not caught up yet: it never renders again,
// so `value` stays at what it was while the editor moves on.
function renderLagging(value: string) {
  const props: SqlEditorProps = {
    value,
    onChange: vi.fn(),
    onExecute: vi.fn(),
    config: { dialect: "sqlite", storageKey: "lag" },
  };
  host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(createElement(SqlEditor, props)));
  const editor = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement);
  if (!editor) throw new Error("no editor");
  // What the user typed; deliberately outside act(), so React does not render.
  const type = (text: string) =>
    editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: text }, selection: { anchor: text.length } });
  return { props, editor, type };
}

const button = (name: string) =>
  [...document.querySelectorAll("button")].find(
    (b) => b.getAttribute("aria-label") === name || b.textContent?.trim() === name,
  ) as HTMLButtonElement;

describe("SqlEditor acts on the text the editor shows", () => {
  it("runs and records the editor's text, not the host's older copy", () => {
    const { props, type } = renderLagging("SELECT 'click1' AS marker, 777 AS");
    type("SELECT 'click1' AS marker, 777 AS n FROM orders");
    act(() => button("Run").click());
    expect(props.onExecute).toHaveBeenCalledWith("SELECT 'click1' AS marker, 777 AS n FROM orders");
    const stored = JSON.parse(localStorage.getItem("tollbrook_sql_history_lag") ?? "[]") as { query: string }[];
    expect(stored.map((e) => e.query)).toEqual(["SELECT 'click1' AS marker, 777 AS n FROM orders"]);
  });

  it("runs text typed into an empty editor before the host renders", () => {
    const { props, type } = renderLagging("");
    expect(button("Run").disabled).toBe(true);
    type("SELECT 1");
    act(() => button("Run").click());
    expect(props.onExecute).toHaveBeenCalledWith("SELECT 1");
  });

  it("puts a chosen template into an empty editor and enables Run", () => {
    const { props, editor } = renderLagging("");
    act(() => button("Templates").click());
    act(() => (document.querySelectorAll('[role="menuitem"]')[1] as HTMLButtonElement).click());
    expect(editor.state.doc.toString()).toBe("SELECT COUNT(*) FROM table_name;");
    expect(props.onChange).toHaveBeenLastCalledWith("SELECT COUNT(*) FROM table_name;");
    expect(button("Run").disabled).toBe(false);
  });

  it("runs the statement at the editor's cursor", () => {
    const { props, editor, type } = renderLagging("SELECT 1");
    type("SELECT 1; SELECT 2");
    editor.dispatch({ selection: { anchor: 3 } });
    act(() => button("Run").click());
    expect(props.onExecute).toHaveBeenCalledWith("SELECT 1");
  });

  it("formats the editor's text and hands the result back", () => {
    const { props, editor, type } = renderLagging("select 1");
    type("select a from t where x = 1");
    act(() => button("Format SQL (Ctrl+Shift+F)").click());
    expect(editor.state.doc.toString()).toBe("SELECT a\nFROM t\nWHERE x = 1");
    expect(props.onChange).toHaveBeenLastCalledWith("SELECT a\nFROM t\nWHERE x = 1");
  });
});
