import { Check, ChevronDown } from "lucide-react";
import { createContext, useContext, useEffect, useRef, useState } from "react";
import type { ReactNode, RefObject } from "react";
import { cn } from "./cn";
import { FloatingLayer, layerPlacement, useAnchorBox, windowSize } from "./floating";
import type { AnchorBox } from "./floating";

interface SelectContext {
  value: string;
  choose: (value: string) => void;
  open: boolean;
  setOpen: (open: boolean) => void;
  triggerRef: RefObject<HTMLButtonElement | null>;
}

const Context = createContext<SelectContext | null>(null);

function useSelect(): SelectContext {
  const select = useContext(Context);
  if (!select) throw new Error("Select components must be used within a Select provider");
  return select;
}

export interface SelectProps {
  value: string;
  onValueChange: (value: string) => void;
  children: ReactNode;
}

export function Select({ value, onValueChange, children }: SelectProps) {
  const [open, setOpen] = useState(false);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const choose = (next: string) => {
    onValueChange(next);
    setOpen(false);
  };
  return (
    <Context.Provider value={{ value, choose, open, setOpen, triggerRef }}>
      <div className="relative w-full">{children}</div>
    </Context.Provider>
  );
}

export function SelectTrigger({ children, className }: { children: ReactNode; className?: string }) {
  const { open, setOpen, triggerRef } = useSelect();
  return (
    <button
      ref={triggerRef}
      type="button"
      aria-haspopup="listbox"
      aria-expanded={open}
      className={cn(
        "flex h-9 w-full items-center justify-between gap-2 rounded-md border border-gray-300 bg-white px-3 text-sm",
        className,
      )}
      onClick={() => setOpen(!open)}
    >
      <span className="truncate">{children}</span>
      <ChevronDown className="h-4 w-4 shrink-0 text-gray-500" />
    </button>
  );
}

// Where the list stands: 4 px under the trigger, its left edge, at least 128 px wide.
export function listPlacement(trigger: AnchorBox, size = windowSize()) {
  return { ...layerPlacement(trigger, "bottom", "start", size), width: Math.max(trigger.width, 128) };
}

export function SelectContent({ children }: { children: ReactNode }) {
  const { open, setOpen, triggerRef } = useSelect();
  const listRef = useRef<HTMLDivElement>(null);
  const anchor = useAnchorBox(triggerRef, open);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (listRef.current?.contains(target) || triggerRef.current?.contains(target)) return;
      setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  });
  if (!open || !anchor) return null;
  return (
    <FloatingLayer place={listPlacement(anchor)}>
      <div
        ref={listRef}
        role="listbox"
        className="max-h-60 min-h-0 overflow-y-auto rounded-md border border-gray-200 bg-white p-1 shadow-lg"
      >
        {children}
      </div>
    </FloatingLayer>
  );
}

export function SelectItem({ value, children }: { value: string; children: ReactNode }) {
  const select = useSelect();
  const selected = select.value === value;
  return (
    <button
      type="button"
      role="option"
      aria-selected={selected}
      className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-gray-100"
      onClick={() => select.choose(value)}
    >
      <span className="flex h-4 w-4 items-center justify-center">
        {selected && <Check className="h-3.5 w-3.5" />}
      </span>
      {children}
    </button>
  );
}
