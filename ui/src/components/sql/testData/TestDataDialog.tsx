import { AlertCircle, Sparkles } from "lucide-react";
import { useState } from "react";
import { Badge } from "../../ui/Badge";
import { Button } from "../../ui/Button";
import { IconButton } from "../../ui/IconButton";
import { Input } from "../../ui/Input";
import { Modal } from "../../ui/Modal";
import { Select, SelectContent, SelectItem, SelectTrigger } from "../../ui/Select";
import { Spinner } from "../../ui/Spinner";
import { cn } from "../../ui/cn";
import type { TableColumn } from "../types";
import { GENERATOR_GROUPS, isActiveChoice } from "./generators";
import { buildInsert, clampRowCount, defaultChoice } from "./insert";

export interface TestDataButtonProps {
  tableName: string;
  columns: TableColumn[];
  onGenerate: (statement: string) => Promise<void>;
}

// The result table's test-data button with its dialog. The choices live here,
// so they last until the table's loading state unmounts this.
export function TestDataButton({ tableName, columns, onGenerate }: TestDataButtonProps) {
  const [open, setOpen] = useState(false);
  const [rowCount, setRowCount] = useState(10);
  const [choices, setChoices] = useState<Record<string, string>>(() =>
    Object.fromEntries(columns.map((c) => [c.name, defaultChoice(c)])),
  );
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const choiceOf = (c: TableColumn) => choices[c.name] ?? defaultChoice(c);
  const activeCount = columns.filter((c) => isActiveChoice(choiceOf(c))).length;

  const close = () => {
    if (busy) return;
    setError(null);
    setOpen(false);
  };
  const generate = async () => {
    setBusy(true);
    setError(null);
    const all = Object.fromEntries(columns.map((c) => [c.name, choiceOf(c)]));
    const statement = buildInsert(tableName, columns, all, rowCount);
    setOpen(false);
    try {
      await onGenerate(statement);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <IconButton
        label={tableName ? `Generate test data for ${tableName}` : "Generate test data"}
        icon={Sparkles}
        tooltip={{}}
        className="rounded-md border border-gray-300 p-1.5 hover:bg-gray-100"
        onClick={() => setOpen(true)}
      />
      <Modal isOpen={open} onClose={close} title="Generate Test Data" maxWidth="2xl">
        <div className="flex items-center gap-3 text-sm">
          <span className="text-gray-500">Table</span>
          <span className="font-mono">{tableName}</span>
          <span className="text-gray-300">|</span>
          <span className="text-gray-500">Rows</span>
          <Input
            type="number"
            min={1}
            max={1000}
            aria-label="Rows"
            className="h-8 w-24"
            value={rowCount}
            onChange={(e) => setRowCount(clampRowCount(e.target.value))}
          />
          <span className="ml-auto text-xs text-gray-500">
            {activeCount} of {columns.length} columns active
          </span>
        </div>
        <div className="mt-3 max-h-[45vh] overflow-y-auto rounded-md border border-gray-200">
          <div className="sticky top-0 z-10 grid grid-cols-2 bg-gray-50 px-3 py-1.5 text-xs font-medium text-gray-500">
            <span>Column</span>
            <span>Generator</span>
          </div>
          {columns.map((c) => (
            <div
              key={c.name}
              data-testid="test-data-column"
              className={cn("grid grid-cols-2 items-center gap-2 border-t border-gray-100 px-3 py-1.5", !isActiveChoice(choiceOf(c)) && "opacity-50")}
            >
              <div className="flex min-w-0 items-center gap-1.5">
                <span className="truncate font-mono text-sm">{c.name}</span>
                {c.pk && <Badge variant="warning">PK</Badge>}
                {c.notnull && !c.pk && <Badge variant="secondary">req</Badge>}
                <span className="font-mono text-[10px] text-gray-400">{c.type || "TEXT"}</span>
              </div>
              <Select value={choiceOf(c)} onValueChange={(v) => setChoices({ ...choices, [c.name]: v })}>
                <SelectTrigger className="h-8">{choiceOf(c)}</SelectTrigger>
                <SelectContent>
                  {GENERATOR_GROUPS.map((g) => (
                    <div key={g.heading}>
                      <div className="px-2 pt-2 text-[10px] font-semibold uppercase text-gray-400">{g.heading}</div>
                      {g.choices.map((choice) => (
                        <SelectItem key={choice.label} value={choice.label}>{choice.label}</SelectItem>
                      ))}
                    </div>
                  ))}
                </SelectContent>
              </Select>
            </div>
          ))}
        </div>
        {error && (
          <div className="mt-3 flex items-start gap-2 rounded-md border border-red-200 bg-red-50 p-2 text-sm text-red-700">
            <AlertCircle className="mt-0.5 h-4 w-4 shrink-0" /> {error}
          </div>
        )}
        <div className="mt-4 flex justify-end gap-2">
          <Button variant="outline" disabled={busy} onClick={close}>Cancel</Button>
          <Button disabled={busy || activeCount === 0} onClick={() => void generate()}>
            {busy ? (
              <>
                <Spinner /> Generating...
              </>
            ) : (
              `Generate ${rowCount} Rows`
            )}
          </Button>
        </div>
      </Modal>
    </>
  );
}
