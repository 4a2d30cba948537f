import { ChevronLeft, ChevronRight, ChevronsLeft, ChevronsRight } from "lucide-react";
import { Button } from "../ui/Button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/DropdownMenu";
import { IconButton } from "../ui/IconButton";
import { pageCount, pageRange } from "./tableModel";

export const PAGE_SIZES = [10, 25, 50, 100, 250];

export function DataTablePagination({
  total, pageIndex, pageSize, onPage, onPageSize,
}: {
  total: number;
  pageIndex: number;
  pageSize: number;
  onPage: (index: number) => void;
  onPageSize: (size: number) => void;
}) {
  const pages = pageCount(total, pageSize);
  const first = pageIndex <= 0;
  const last = pageIndex >= pages - 1;
  const nav = "rounded p-1 hover:bg-gray-100 disabled:opacity-40";
  return (
    <div className="flex items-center gap-3 border-t border-gray-200 px-3 py-2 text-xs text-gray-600">
      <span>Rows per page</span>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="outline" size="sm">{pageSize}</Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent side="top" align="start">
          {PAGE_SIZES.map((size) => (
            <DropdownMenuItem key={size} onClick={() => onPageSize(size)}>{size}</DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      <span data-testid="page-range">{pageRange(total, pageIndex, pageSize)}</span>
      <span className="ml-auto" data-testid="page-number">{pageIndex + 1} / {pages}</span>
      <IconButton label="First page" icon={ChevronsLeft} disabled={first} className={nav} onClick={() => onPage(0)} />
      <IconButton label="Previous page" icon={ChevronLeft} disabled={first} className={nav} onClick={() => onPage(pageIndex - 1)} />
      <IconButton label="Next page" icon={ChevronRight} disabled={last} className={nav} onClick={() => onPage(pageIndex + 1)} />
      <IconButton label="Last page" icon={ChevronsRight} disabled={last} className={nav} onClick={() => onPage(pages - 1)} />
    </div>
  );
}
