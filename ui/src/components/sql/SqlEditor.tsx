import type { EditorView } from "@codemirror/view";
import { Check, ChevronDown, Copy, LayoutTemplate, Maximize2, Minimize2, Play, Wand2 } from "lucide-react";
import { useRef, useState } from "react";
import type { MouseEvent } from "react";
import { flushSync } from "react-dom";
import { useCopied } from "../../hooks/useCopied";
import { Badge } from "../ui/Badge";
import { Button } from "../ui/Button";
import { Card } from "../ui/Card";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/DropdownMenu";
import { IconButton } from "../ui/IconButton";
import { Spinner } from "../ui/Spinner";
import { Tooltip } from "../ui/Tooltip";
import { formatSql } from "./format";
import { HistoryMenu } from "./HistoryMenu";
import { narrowestHidden, narrowHidden, narrowShown } from "./narrow";
import { SqlCodeEditor } from "./SqlCodeEditor";
import { splitStatements, statementToRun } from "./statements";
import { fillTemplate, templatesFor } from "./templates";
import type { SchemaHint, SqlDialect } from "./types";
import { useSqlHistory } from "./useSqlHistory";

export interface SqlEditorConfig {
  dialect: SqlDialect;
  storageKey: string;
  placeholder?: string;
  minHeight?: number;
  maxHeight?: number;
  lineNumbers?: boolean;
  autocomplete?: boolean;
}

export interface SqlEditorProps {
  // The host's text; a new `revision` puts it in again even when unchanged.
  value: string;
  revision?: number;
  onChange: (value: string) => void;
  onExecute: (statement: string) => void | Promise<void>;
  isExecuting?: boolean;
  disabled?: boolean;
  config: SqlEditorConfig;
  schema?: SchemaHint;
  activeTable?: string;
}

const isMac = typeof navigator !== "undefined" && /Mac/.test(navigator.platform);

export function SqlEditor({
  value, revision = 0, onChange, onExecute, isExecuting = false, disabled = false, config, schema, activeTable,
}: SqlEditorProps) {
  const [expanded, setExpanded] = useState(false);
  const editor = useRef<EditorView | null>(null);
  const history = useSqlHistory(config.storageKey);
  const { copied, copy } = useCopied();
  const [blank, setBlank] = useState(value.trim() === "");
  const [several, setSeveral] = useState(splitStatements(value).length > 1);

  // What the editor shows now. `value` is the host's copy, which catches up
  // only when the host renders again; a click right after typing can come
  // before that render, so every action reads the editor's own document.
  const liveText = () => editor.current?.state.doc.toString() ?? value;
  // Replaces the document as one undoable edit; the editor reports it to the host.
  const replaceText = (text: string) => {
    const view = editor.current;
    if (!view) return onChange(text);
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
  };

  // Run, Format and Copy are enabled by the editor's text, at once: waiting
  // for the host would leave Run disabled for a click right after the first key.
  // Only these flags render: a key that changes neither costs no render.
  const edited = (text: string, fromHost: boolean) => {
    const nowBlank = text.trim() === "";
    const nowSeveral = !nowBlank && splitStatements(text).length > 1;
    if (nowBlank !== blank || nowSeveral !== several) {
      const update = () => {
        setBlank(nowBlank);
        setSeveral(nowSeveral);
      };
      // The host's own text arrives while React renders; no flush then.
      if (fromHost) update();
      else flushSync(update);
    }
    if (!fromHost) onChange(text);
  };

  const run = (text: string, cursor: number) => {
    if (disabled || isExecuting || text.trim() === "") return;
    const statement = statementToRun(text, cursor);
    history.record(statement);
    void onExecute(statement);
  };
  const runShown = () => {
    const text = liveText();
    run(text, editor.current?.state.selection.main.head ?? text.length);
  };
  const format = () => {
    const text = liveText();
    if (disabled || text.trim() === "") return;
    replaceText(formatSql(text));
  };
  const columns = schema?.activeTable === activeTable ? schema?.columns : undefined;
  // Pressing these leaves the focus and the cursor in the editor, where keys
  // still on their way must land.
  const keepFocus = (event: MouseEvent) => event.preventDefault();

  return (
    <div className="@container">
    <Card className="overflow-hidden">
      <div className="flex items-center gap-2 px-3 py-2" data-testid="sql-editor-header">
        <span className={`whitespace-nowrap text-sm font-semibold ${narrowestHidden}`}>SQL Editor</span>
        <Tooltip content="SQL dialect for syntax highlighting">
          <Badge variant="info">{config.dialect === "postgresql" ? "PostgreSQL" : "SQLite"}</Badge>
        </Tooltip>
        <div className="ml-auto flex shrink-0 items-center gap-1">
          <DropdownMenu>
            <Tooltip content="Templates" side="bottom">
              <DropdownMenuTrigger asChild>
                <Button variant="ghost" size="sm" disabled={disabled}>
                  <LayoutTemplate className={`h-3.5 w-3.5 ${narrowShown}`} />
                  <span className={narrowHidden}>Templates</span> <ChevronDown className="h-3.5 w-3.5" />
                </Button>
              </DropdownMenuTrigger>
            </Tooltip>
            <DropdownMenuContent className="w-72">
              {templatesFor(config.dialect).map((t) => (
                <DropdownMenuItem
                  key={t.name}
                  className="flex-col items-start gap-0"
                  onClick={() => replaceText(fillTemplate(t.sql, activeTable, columns))}
                >
                  <span className="font-medium">{t.name}</span>
                  <span className="text-xs text-gray-500">{t.description}</span>
                </DropdownMenuItem>
              ))}
            </DropdownMenuContent>
          </DropdownMenu>
          <HistoryMenu entries={history.entries} onPick={replaceText} onClear={history.clear} />
          <IconButton
            label={`Format SQL (${isMac ? "⌘⇧F" : "Ctrl+Shift+F"})`}
            icon={Wand2}
            tooltip={{}}
            disabled={disabled || blank}
            className="rounded p-1.5 hover:bg-gray-100 disabled:opacity-40"
            onClick={() => format()}
            onMouseDown={keepFocus}
          />
          <IconButton
            label={copied ? "Copied!" : "Copy query"}
            icon={copied ? Check : Copy}
            iconClassName={copied ? "h-4 w-4 text-green-600" : "h-4 w-4"}
            tooltip={{}}
            disabled={blank}
            className="rounded p-1.5 hover:bg-gray-100 disabled:opacity-40"
            onClick={() => copy(liveText())}
            onMouseDown={keepFocus}
          />
          <IconButton
            label={expanded ? "Collapse" : "Expand"}
            icon={expanded ? Minimize2 : Maximize2}
            tooltip={{}}
            className="rounded p-1.5 hover:bg-gray-100"
            onClick={() => setExpanded(!expanded)}
          />
          <Button
            size="sm"
            disabled={disabled || isExecuting || blank}
            onClick={() => runShown()}
            onMouseDown={keepFocus}
          >
            {isExecuting ? <Spinner className="h-3.5 w-3.5" /> : <Play className="h-3.5 w-3.5" />}
            Run
          </Button>
        </div>
      </div>
      <SqlCodeEditor
        value={value}
        revision={revision}
        onChange={edited}
        dialect={config.dialect}
        schema={schema}
        placeholder={config.placeholder ?? "SELECT * FROM ..."}
        height={expanded ? (config.maxHeight ?? 400) : (config.minHeight ?? 100)}
        disabled={disabled}
        lineNumbers={config.lineNumbers !== false}
        autocomplete={config.autocomplete !== false}
        onRun={run}
        onFormat={() => format()}
        handle={editor}
      />
      {several && (
        <p className="px-3 py-1.5 text-xs text-gray-500">
          Multiple statements detected. The statement at cursor will be executed.
        </p>
      )}
    </Card>
    </div>
  );
}
