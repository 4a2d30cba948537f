import { Copy, Pencil, Trash2 } from "lucide-react";
import { memo } from "react";
import { Checkbox } from "../../components/ui/Checkbox";
import { IconButton } from "../../components/ui/IconButton";
import { cn } from "../../components/ui/cn";
import { valueLabel } from "./kv";
import type { KvEntry } from "./kv";

// What a row's buttons do; one object for the whole table, so it never
// makes a block draw again.
export interface RowActions {
  toggle: (key: string) => void;
  copy: (text: string, message: string) => void;
  edit: (entry: KvEntry) => void;
  remove: (key: string) => void;
}

interface BlockProps {
  entries: KvEntry[];
  // The table row of the block's first entry, for the stripes.
  offset: number;
  selection: ReadonlySet<string>;
  actions: RowActions;
}

function KvRow({ entry, striped, selected, actions }: { entry: KvEntry; striped: boolean; selected: boolean; actions: RowActions }) {
  const value = entry.value;
  return (
    <tr className={cn("group border-b border-gray-100", selected ? "bg-coral-light/60" : striped && "bg-gray-50/60")}>
      <td className="px-3 py-1.5">
        <Checkbox aria-label={`Select ${entry.key}`} checked={selected} onCheckedChange={() => actions.toggle(entry.key)} />
      </td>
      <td className="px-3 py-1.5">
        <div className="flex items-center gap-1">
          <span className="max-w-[250px] truncate font-mono text-xs">{entry.key}</span>
          <IconButton label="Copy key" icon={Copy} iconClassName="h-3 w-3" className="invisible rounded p-0.5 text-gray-400 group-hover:visible" onClick={() => actions.copy(entry.key, "Key copied")} />
        </div>
      </td>
      <td className="px-3 py-1.5">
        <div className="flex items-center gap-1">
          <span className={cn("max-w-[400px] truncate font-mono text-xs", value.kind !== "text" && "italic text-gray-400")}>{valueLabel(value)}</span>
          {value.kind === "text" && (
            <IconButton
              label="Copy value"
              icon={Copy}
              iconClassName="h-3 w-3"
              className="invisible rounded p-0.5 text-gray-400 group-hover:visible"
              onClick={() => actions.copy(value.text, "Copied to clipboard")}
            />
          )}
        </div>
      </td>
      <td className="px-3 py-1.5">
        <IconButton label={`Edit ${entry.key}`} icon={Pencil} className="rounded p-1 hover:bg-gray-100" onClick={() => actions.edit(entry)} />
        <IconButton label={`Delete ${entry.key}`} icon={Trash2} className="rounded p-1 text-red-600 hover:bg-red-50" onClick={() => actions.remove(entry.key)} />
      </td>
    </tr>
  );
}

// A block draws again only when its own entries, place or selected keys
// changed, so loading one more page draws that page alone.
const sameBlock = (before: BlockProps, after: BlockProps) =>
  before.entries === after.entries &&
  before.offset % 2 === after.offset % 2 &&
  before.actions === after.actions &&
  (before.selection === after.selection ||
    before.entries.every((e) => before.selection.has(e.key) === after.selection.has(e.key)));

// The columns every block and the header share, so they line up.
export function KvColumns() {
  return (
    <colgroup>
      <col className="w-10" />
      <col className="w-[35%]" />
      <col />
      <col className="w-24" />
    </colgroup>
  );
}

// About one row's height, for the space a block holds before it is first drawn.
const ROW_PX = 37;

// One page of rows in a table of its own: the browser skips drawing a block
// out of view, which a row group inside one long table cannot do.
export const KvRowBlock = memo(function KvRowBlock({ entries, offset, selection, actions }: BlockProps) {
  return (
    <div style={{ contentVisibility: "auto", containIntrinsicSize: `auto ${entries.length * ROW_PX}px` }}>
      <table className="w-full table-fixed text-sm">
        <KvColumns />
        <tbody>
          {entries.map((entry, i) => (
            <KvRow key={entry.key} entry={entry} striped={(offset + i) % 2 === 1} selected={selection.has(entry.key)} actions={actions} />
          ))}
        </tbody>
      </table>
    </div>
  );
}, sameBlock);
