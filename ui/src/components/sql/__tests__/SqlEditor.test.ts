import { EditorView } from "@codemirror/view";
import { act, createElement, memo } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SqlEditor } from "../SqlEditor";
import type { SqlEditorProps } from "../SqlEditor";
import { useEditorText } from "../useEditorText";
import type { EditorText } from "../useEditorText";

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
  it("runs and records the editor's text, not the host's older copy", async () => {
    const { props, type } = renderLagging("SELECT 'click1' AS marker, 777 AS");
    type("SELECT 'click1' AS marker, 777 AS n FROM orders");
    await act(async () => button("Run").click());
    expect(props.onExecute).toHaveBeenCalledWith("SELECT 'click1' AS marker, 777 AS n FROM orders");
    const stored = JSON.parse(localStorage.getItem("tollbrook_sql_history_lag") ?? "[]") as { query: string }[];
    expect(stored.map((e) => e.query)).toEqual(["SELECT 'click1' AS marker, 777 AS n FROM orders"]);
  });

  it("runs text typed into an empty editor before the host renders", async () => {
    const { props, type } = renderLagging("");
    expect(button("Run").disabled).toBe(true);
    type("SELECT 1");
    await act(async () => button("Run").click());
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

  it("runs the statement at the editor's cursor", async () => {
    const { props, editor, type } = renderLagging("SELECT 1");
    type("SELECT 1; SELECT 2");
    editor.dispatch({ selection: { anchor: 3 } });
    await act(async () => button("Run").click());
    expect(props.onExecute).toHaveBeenCalledWith("SELECT 1");
  });

  it("formats the editor's text and hands the result back", async () => {
    const { props, editor, type } = renderLagging("select 1");
    type("select a from t where x = 1");
    await act(async () => button("Format SQL (Ctrl+Shift+F)").click());
    expect(editor.state.doc.toString()).toBe("SELECT a\nFROM t\nWHERE x = 1");
    expect(props.onChange).toHaveBeenLastCalledWith("SELECT a\nFROM t\nWHERE x = 1");
  });
});

describe("SqlEditor acts at once on a click", () => {
  it("runs what the editor holds when the button is pressed", async () => {
    const { props, type } = renderLagging("");
    type("SELECT 7");
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "x" }));
    await act(async () => button("Run").click());
    expect(props.onExecute).toHaveBeenCalledWith("SELECT 7");
  });
});

// A host as the views are: its text in useEditorText, a table beside the editor.
function renderHost() {
  const renders = { host: 0, table: 0 };
  const Table = memo(function Table({ rows }: { rows: string[] }) {
    renders.table += 1;
    return createElement("ul", null, rows.map((r) => createElement("li", { key: r }, r)));
  });
  const rows = ["a", "b"];
  let text: EditorText | null = null;
  function Host() {
    renders.host += 1;
    text = useEditorText("SELECT 1");
    return createElement("div", null,
      createElement(SqlEditor, { ...text.editor, onExecute: vi.fn(), config: { dialect: "sqlite", storageKey: "host" } }),
      createElement(Table, { rows }));
  }
  host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(createElement(Host)));
  const editor = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement);
  if (!editor || !text) throw new Error("no editor");
  return { renders, editor, text: () => text as unknown as EditorText };
}

describe("the views' editor text", () => {
  it("takes keys without rendering the host or its table, and hands the typed text over", () => {
    const { renders, editor, text } = renderHost();
    const before = { ...renders };
    act(() => {
      for (const ch of " AS one") editor.dispatch({ changes: { from: editor.state.doc.length, insert: ch } });
    });
    expect(renders).toEqual(before);
    expect(text().current()).toBe("SELECT 1 AS one");
  });

  it("puts the host's text in again over an edit, even when it is the text it put before", () => {
    const { editor, text } = renderHost();
    act(() => editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: "SELECT 2" } }));
    act(() => text().set("SELECT 1"));
    expect(editor.state.doc.toString()).toBe("SELECT 1");
    expect(text().current()).toBe("SELECT 1");
  });
});
