import { X } from "lucide-react";
import { useEffect, useId } from "react";
import type { ReactNode } from "react";
import { IconButton } from "./IconButton";
import { cn } from "./cn";

export type ModalWidth = "sm" | "md" | "lg" | "xl" | "2xl";

const widths: Record<ModalWidth, string> = {
  sm: "max-w-sm",
  md: "max-w-md",
  lg: "max-w-lg",
  xl: "max-w-xl",
  "2xl": "max-w-2xl",
};

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  title: ReactNode;
  children: ReactNode;
  maxWidth?: ModalWidth;
  zIndex?: number;
}

// Open dialogs, innermost last: Escape closes only the one on top.
const openStack: string[] = [];

// Keeps the page behind an open dialog from scrolling; counted so nested dialogs work.
let scrollLocks = 0;
function lockScroll(): () => void {
  scrollLocks += 1;
  document.body.style.overflow = "hidden";
  return () => {
    scrollLocks -= 1;
    if (scrollLocks === 0) document.body.style.overflow = "";
  };
}

export function Modal({ isOpen, onClose, title, children, maxWidth = "lg", zIndex = 50 }: ModalProps) {
  const id = useId();
  useEffect(() => {
    if (!isOpen) return;
    openStack.push(id);
    const unlock = lockScroll();
    return () => {
      openStack.splice(openStack.indexOf(id), 1);
      unlock();
    };
  }, [isOpen, id]);
  useEffect(() => {
    if (!isOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && openStack[openStack.length - 1] === id) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [isOpen, onClose, id]);

  if (!isOpen) return null;
  return (
    <div
      className="fixed inset-0 flex items-center justify-center bg-black/50 p-4"
      style={{ zIndex }}
      onClick={onClose}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={typeof title === "string" ? title : undefined}
        className={cn(
          "flex max-h-full w-full flex-col overflow-y-auto rounded-xl border border-gray-200 bg-white shadow-xl",
          widths[maxWidth],
        )}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="flex items-center justify-between border-b border-gray-100 px-5 py-3">
          <h2 className="text-base font-semibold text-gray-900">{title}</h2>
          <IconButton label="Close" icon={X} className="rounded p-1 text-gray-500 hover:bg-gray-100" onClick={onClose} />
        </div>
        <div className="px-5 py-4">{children}</div>
      </div>
    </div>
  );
}
