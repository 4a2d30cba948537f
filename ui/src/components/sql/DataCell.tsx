import { Check, Copy } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { cn } from "../ui/cn";
import { cutCell, formatCell, rawCellText } from "./tableModel";
import type { ColumnKind } from "./tableModel";

export function DataCell({ value, kind }: { value: unknown; kind: ColumnKind }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const text = formatCell(value, kind);
  const isNull = value === null || value === undefined;
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(rawCellText(value));
    } catch {
      return;
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 1500);
  };
  return (
    <div className={cn("group/cell flex max-w-[300px] items-center gap-1", kind === "number" && "justify-end")}>
      <span
        title={text.length > 100 ? text : undefined}
        className={cn("truncate whitespace-pre font-mono text-xs", isNull && "italic text-gray-400")}
      >
        {cutCell(text)}
      </span>
      <button
        type="button"
        aria-label="Copy value"
        className="invisible shrink-0 rounded p-0.5 text-gray-400 hover:bg-gray-200 group-hover/cell:visible"
        onClick={(e) => {
          e.stopPropagation();
          void copy();
        }}
      >
        {copied ? <Check className="h-3 w-3 text-green-600" /> : <Copy className="h-3 w-3" />}
      </button>
    </div>
  );
}
