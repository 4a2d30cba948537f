import { Download, Eye, File, FileText, Folder, Image, Trash2 } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import { Checkbox } from "../../components/ui/Checkbox";
import { IconButton } from "../../components/ui/IconButton";
import { cn } from "../../components/ui/cn";
import { formatBytes, formatDate } from "../../lib/format";
import { fileKind, previewable } from "./r2";
import type { FileKind, R2Item } from "./r2";

const ICONS: Record<FileKind, LucideIcon> = { folder: Folder, image: Image, text: FileText, file: File };

export interface R2ItemsProps {
  items: R2Item[];
  nameOf: (item: R2Item) => string;
  insideFolder: boolean;
  selection: ReadonlySet<string>;
  onToggle: (key: string) => void;
  onToggleAll: () => void;
  onUp: () => void;
  onEnter: (item: R2Item) => void;
  onPreview: (item: R2Item) => void;
  onDownload: (key: string) => void;
  onDelete: (key: string) => void;
}

// In a narrow pane the Modified column folds into a line below the name, and
// the columns beside it pad less, so the name keeps room.
const narrowShown = "hidden @max-[600px]:block";
const narrowPadding = "@max-[600px]:px-2";

const iconClass = (kind: FileKind) => cn("h-4 w-4 shrink-0", kind === "folder" ? "text-amber-500" : "text-gray-500");

export function R2List(p: R2ItemsProps) {
  const allSelected = p.items.length > 0 && p.items.every((i) => p.selection.has(i.key));
  return (
    <table className="w-full table-fixed text-sm" data-testid="r2-list">
      <thead className="sticky top-0 bg-gray-50 text-left text-gray-600">
        <tr>
          <th className="w-10 px-3 py-2">
            {p.items.length > 0 && <Checkbox aria-label="Select all" checked={allSelected} onCheckedChange={p.onToggleAll} />}
          </th>
          <th className="px-3 py-2 font-medium">Name</th>
          <th className={cn("w-28 px-3 py-2 font-medium @max-[600px]:w-24", narrowPadding)}>Size</th>
          <th className="w-48 px-3 py-2 font-medium @max-[600px]:hidden">Modified</th>
          <th className={cn("w-26 px-3 py-2 font-medium @max-[600px]:w-24", narrowPadding)}>Actions</th>
        </tr>
      </thead>
      <tbody>
        {p.insideFolder && (
          <tr className="cursor-pointer border-b border-gray-100 hover:bg-gray-50" onClick={p.onUp}>
            <td />
            <td className="px-3 py-1.5" colSpan={4}>
              <span className="flex items-center gap-2"><Folder className={iconClass("folder")} /> ..</span>
            </td>
          </tr>
        )}
        {p.items.map((item) => {
          const kind = fileKind(item);
          const Icon = ICONS[kind];
          const canPreview = !item.folder && previewable(item.key);
          return (
            <tr
              key={item.key}
              className={cn("cursor-pointer border-b border-gray-100 hover:bg-gray-50", p.selection.has(item.key) && "bg-coral-light/60")}
              onClick={() => item.folder && p.onEnter(item)}
              onDoubleClick={() => canPreview && p.onPreview(item)}
            >
              <td className="px-3 py-1.5" onClick={(e) => e.stopPropagation()}>
                <Checkbox aria-label={`Select ${p.nameOf(item)}`} checked={p.selection.has(item.key)} onCheckedChange={() => p.onToggle(item.key)} />
              </td>
              <td className="px-3 py-1.5">
                <span className="flex items-center gap-2">
                  <Icon className={iconClass(kind)} />
                  <span className="min-w-0">
                    <span className="block truncate" title={p.nameOf(item)}>{p.nameOf(item)}</span>
                    {item.lastModified && (
                      <span className={cn("truncate text-[11px] text-gray-500", narrowShown)}>{formatDate(item.lastModified)}</span>
                    )}
                  </span>
                </span>
              </td>
              <td className={cn("whitespace-nowrap px-3 py-1.5 text-gray-600", narrowPadding)}>{item.folder ? "-" : formatBytes(item.size)}</td>
              <td className="whitespace-nowrap px-3 py-1.5 text-gray-600 @max-[600px]:hidden">
                {item.lastModified ? formatDate(item.lastModified) : "-"}
              </td>
              <td className={cn("px-3 py-1.5", narrowPadding)} onClick={(e) => e.stopPropagation()} onDoubleClick={(e) => e.stopPropagation()}>
                <span className="flex gap-0.5">
                  {canPreview && <IconButton label={`Preview ${p.nameOf(item)}`} icon={Eye} className="rounded p-1 hover:bg-gray-100" onClick={() => p.onPreview(item)} />}
                  {!item.folder && <IconButton label={`Download ${p.nameOf(item)}`} icon={Download} className="rounded p-1 hover:bg-gray-100" onClick={() => p.onDownload(item.key)} />}
                  <IconButton label={`Delete ${p.nameOf(item)}`} icon={Trash2} className="rounded p-1 text-red-600 hover:bg-red-50" onClick={() => p.onDelete(item.key)} />
                </span>
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

export function R2Grid(p: R2ItemsProps) {
  const tile = "flex flex-col items-center gap-1 rounded-lg border p-3 text-center text-xs";
  return (
    <div className="grid grid-cols-6 gap-2 p-3" data-testid="r2-grid">
      {p.insideFolder && (
        <button type="button" className={cn(tile, "border-gray-200 hover:bg-gray-50")} onClick={p.onUp}>
          <Folder className="h-8 w-8 text-amber-500" /> ..
        </button>
      )}
      {p.items.map((item) => {
        const kind = fileKind(item);
        const Icon = ICONS[kind];
        return (
          <button
            key={item.key}
            type="button"
            className={cn(tile, p.selection.has(item.key) ? "border-coral bg-coral-light/60" : "border-gray-200 hover:bg-gray-50")}
            onClick={() => (item.folder ? p.onEnter(item) : p.onToggle(item.key))}
            onDoubleClick={() => !item.folder && previewable(item.key) && p.onPreview(item)}
          >
            <Icon className={cn("h-8 w-8", kind === "folder" ? "text-amber-500" : "text-gray-500")} />
            <span className="w-full truncate">{p.nameOf(item)}</span>
            {!item.folder && <span className="text-gray-400">{formatBytes(item.size)}</span>}
          </button>
        );
      })}
    </div>
  );
}
