import type { HTMLAttributes, TdHTMLAttributes, ThHTMLAttributes } from "react";
import { cn } from "./cn";

export const Table = ({ className, ...rest }: HTMLAttributes<HTMLTableElement>) => (
  <div className="w-full overflow-auto">
    <table className={cn("w-full caption-bottom text-sm", className)} {...rest} />
  </div>
);
export const TableHeader = ({ className, ...rest }: HTMLAttributes<HTMLTableSectionElement>) => (
  <thead className={cn("[&_tr]:border-b", className)} {...rest} />
);
export const TableBody = ({ className, ...rest }: HTMLAttributes<HTMLTableSectionElement>) => (
  <tbody className={cn("[&_tr:last-child]:border-0", className)} {...rest} />
);
export const TableFooter = ({ className, ...rest }: HTMLAttributes<HTMLTableSectionElement>) => (
  <tfoot className={cn("border-t bg-gray-50 font-medium", className)} {...rest} />
);
export const TableRow = ({ className, ...rest }: HTMLAttributes<HTMLTableRowElement>) => (
  <tr className={cn("border-b border-gray-200 transition-colors hover:bg-gray-50", className)} {...rest} />
);
export const TableHead = ({ className, ...rest }: ThHTMLAttributes<HTMLTableCellElement>) => (
  <th className={cn("h-9 px-3 text-left align-middle font-medium text-gray-500", className)} {...rest} />
);
export const TableCell = ({ className, ...rest }: TdHTMLAttributes<HTMLTableCellElement>) => (
  <td className={cn("px-3 py-2 align-middle", className)} {...rest} />
);
export const TableCaption = ({ className, ...rest }: HTMLAttributes<HTMLTableCaptionElement>) => (
  <caption className={cn("mt-3 text-sm text-gray-500", className)} {...rest} />
);
