import { Check, Copy, Eye, EyeOff, Pencil, Trash2 } from "lucide-react";
import { useCopied } from "../../hooks/useCopied";
import { IconButton } from "../../components/ui/IconButton";
import { TableCell, TableRow } from "../../components/ui/Table";
import { Badge } from "../../components/ui/Badge";
import { MASK, isMasked, repeatedLine } from "./envVars";
import type { VarRow } from "./envVars";

const COPIED_MS = 1500;
const action = "rounded p-1 text-gray-500 hover:bg-gray-200";

export interface RowActions {
  onToggleReveal: (key: string) => void;
  // Present only where the source can be edited.
  onEdit?: (row: VarRow) => void;
  onDelete?: (row: VarRow) => void;
}

// One variable; its buttons show while the row is hovered.
export function VariableRowView({ row, revealed, actions }: { row: VarRow; revealed: ReadonlySet<string>; actions: RowActions }) {
  const { copied, copy } = useCopied(COPIED_MS);
  const masked = isMasked(row, revealed);
  const hover = "opacity-0 group-hover:opacity-100 focus-within:opacity-100";
  return (
    <TableRow className="group" data-testid="variable-row">
      <TableCell className="max-w-0 w-2/5">
        <span className="flex items-center gap-2">
          <span className="block truncate font-mono text-xs" title={row.key}>
            {row.key}
          </span>
          {row.repeated !== undefined && (
            <Badge variant="warning" className="shrink-0" title={repeatedLine(row)}>
              written {row.repeated} times
            </Badge>
          )}
        </span>
      </TableCell>
      <TableCell className="max-w-0">
        <div className="flex items-center gap-2">
          {masked ? (
            <span className="flex-1 truncate font-mono text-xs text-gray-300" title="Click eye to reveal">
              {MASK}
            </span>
          ) : (
            <span className="flex-1 truncate font-mono text-xs" title={row.value}>
              {row.value}
            </span>
          )}
          <div className={`flex shrink-0 items-center ${hover}`}>
            {row.secret && (
              <IconButton
                label={masked ? "Reveal" : "Hide"}
                title={masked ? "Reveal" : "Hide"}
                icon={masked ? Eye : EyeOff}
                className={action}
                iconClassName="h-3.5 w-3.5"
                onClick={() => actions.onToggleReveal(row.key)}
              />
            )}
            <IconButton
              label="Copy value"
              title="Copy value"
              icon={copied ? Check : Copy}
              className={action}
              iconClassName={copied ? "h-3.5 w-3.5 text-green-600" : "h-3.5 w-3.5"}
              onClick={() => void copy(row.value)}
            />
            {actions.onEdit && row.repeated === undefined && (
              <IconButton
                label="Edit"
                title="Edit"
                icon={Pencil}
                className={action}
                iconClassName="h-3.5 w-3.5"
                onClick={() => actions.onEdit?.(row)}
              />
            )}
            {actions.onDelete && row.repeated === undefined && (
              <IconButton
                label="Delete"
                title="Delete"
                icon={Trash2}
                className={`${action} hover:text-red-600`}
                iconClassName="h-3.5 w-3.5"
                onClick={() => actions.onDelete?.(row)}
              />
            )}
          </div>
        </div>
      </TableCell>
    </TableRow>
  );
}
