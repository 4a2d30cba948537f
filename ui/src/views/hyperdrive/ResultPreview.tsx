import { Spinner } from "../../components/ui/Spinner";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "../../components/ui/Table";
import type { ShownResult } from "./types";

const cellText = (value: unknown): string =>
  value === null ? "NULL" : typeof value === "object" ? JSON.stringify(value) : String(value);

// The last result, read-only.
export function ResultPreview({ result, loading, emptyMessage }: { result: ShownResult | null; loading: boolean; emptyMessage: string }) {
  if (loading) {
    return (
      <div className="flex items-center justify-center p-8">
        <Spinner className="h-5 w-5 text-gray-400" />
      </div>
    );
  }
  if (!result || result.rows.length === 0) {
    return <p className="p-8 text-center text-sm text-gray-500">{emptyMessage}</p>;
  }
  return (
    <section className="rounded-md border border-gray-200">
      <div className="border-b border-gray-200 px-3 py-2 text-xs text-gray-500">
        {result.rowCount} rows · {result.duration} ms
      </div>
      <Table>
        <TableHeader>
          <TableRow>
            {result.columns.map((name, i) => (
              <TableHead key={`${name}-${i}`} className="font-mono text-xs">
                {name}
              </TableHead>
            ))}
          </TableRow>
        </TableHeader>
        <TableBody>
          {result.rows.map((row, r) => (
            <TableRow key={r}>
              {row.map((cell, c) => (
                <TableCell key={c} className={cell === null ? "font-mono text-xs text-gray-400" : "font-mono text-xs"}>
                  {cellText(cell)}
                </TableCell>
              ))}
            </TableRow>
          ))}
        </TableBody>
      </Table>
    </section>
  );
}
