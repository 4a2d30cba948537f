import { X } from "lucide-react";
import type { HTMLAttributes, ReactNode } from "react";
import { cn } from "./cn";

export interface DialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  children: ReactNode;
}

export function Dialog({ open, onOpenChange, children }: DialogProps) {
  if (!open) return null;
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4"
      onClick={() => onOpenChange(false)}
    >
      {children}
    </div>
  );
}

export const DialogContent = ({ className, ...rest }: HTMLAttributes<HTMLDivElement>) => (
  <div
    role="dialog"
    aria-modal="true"
    className={cn("relative max-h-full w-full max-w-lg overflow-y-auto rounded-xl border border-gray-200 bg-white p-6 shadow-xl", className)}
    onClick={(event) => event.stopPropagation()}
    {...rest}
  />
);

export const DialogTitle = ({ className, ...rest }: HTMLAttributes<HTMLHeadingElement>) => (
  <h2 className={cn("text-lg font-semibold", className)} {...rest} />
);

export const DialogClose = ({ onClick }: { onClick: () => void }) => (
  <button
    type="button"
    className="absolute right-4 top-4 rounded p-1 text-gray-500 hover:bg-gray-100"
    onClick={onClick}
  >
    <X className="h-4 w-4" />
    <span className="sr-only">Close</span>
  </button>
);
