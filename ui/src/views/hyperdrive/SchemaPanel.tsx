import { KeyRound } from "lucide-react";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "../../components/ui/Table";
import type { HyperdriveColumnInfo } from "./types";

// The active table's columns as the catalogue describes them.
export function SchemaPanel({ columns }: { columns: HyperdriveColumnInfo[] }) {
  if (columns.length === 0) return null;
  return (
    <section className="rounded-md border border-gray-200">
      <h3 className="border-b border-gray-200 px-3 py-2 text-xs font-semibold uppercase tracking-wide text-gray-500">
        Columns
      </h3>
      <Table>
        <TableHeader>
          <TableRow>
            <TableHead>Name</TableHead>
            <TableHead>Type</TableHead>
            <TableHead>Nullable</TableHead>
            <TableHead>Default</TableHead>
          </TableRow>
        </TableHeader>
        <TableBody>
          {columns.map((c) => (
            <TableRow key={c.name}>
              <TableCell className="font-mono text-xs">
                <span className="inline-flex items-center gap-1">
                  {c.isPrimaryKey && <KeyRound aria-label="primary key" className="h-3 w-3 text-amber-500" />}
                  {c.name}
                </span>
              </TableCell>
              <TableCell className="font-mono text-xs text-gray-600">{c.dataType}</TableCell>
              <TableCell className="text-xs">{c.isNullable ? "yes" : "no"}</TableCell>
              <TableCell className="truncate font-mono text-xs text-gray-500">{c.columnDefault ?? ""}</TableCell>
            </TableRow>
          ))}
        </TableBody>
      </Table>
    </section>
  );
}
