import { cloneElement, createContext, isValidElement, useContext, useEffect, useRef, useState } from "react";
import type { MouseEvent, ReactElement, ReactNode, RefObject } from "react";
import { cn } from "./cn";
import { FloatingLayer, layerPlacement, useAnchorBox, windowSize } from "./floating";
import type { Align, Side } from "./floating";

interface MenuContext {
  open: boolean;
  setOpen: (open: boolean) => void;
  rootRef: RefObject<HTMLDivElement | null>;
}

const Context = createContext<MenuContext | null>(null);

function useMenu(): MenuContext {
  const menu = useContext(Context);
  if (!menu) throw new Error("DropdownMenu components must be used within a DropdownMenu provider");
  return menu;
}

export interface DropdownMenuProps {
  children: ReactNode;
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}

export function DropdownMenu({ children, open, onOpenChange }: DropdownMenuProps) {
  const [ownOpen, setOwnOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const isOpen = open ?? ownOpen;
  const setOpen = (next: boolean) => {
    if (open === undefined) setOwnOpen(next);
    onOpenChange?.(next);
  };
  return (
    <Context.Provider value={{ open: isOpen, setOpen, rootRef }}>
      <div ref={rootRef} className="relative inline-block">
        {children}
      </div>
    </Context.Provider>
  );
}

type Clickable = ReactElement<{ onClick?: (event: MouseEvent) => void }>;

export function DropdownMenuTrigger({ children, asChild = false }: { children: ReactNode; asChild?: boolean }) {
  const { open, setOpen } = useMenu();
  const toggle = (event: MouseEvent) => {
    event.stopPropagation();
    setOpen(!open);
  };
  if (asChild && isValidElement(children)) {
    const child = children as Clickable;
    return cloneElement(child, {
      onClick: (event: MouseEvent) => {
        child.props.onClick?.(event);
        toggle(event);
      },
    });
  }
  return (
    <button type="button" aria-expanded={open} onClick={toggle}>
      {children}
    </button>
  );
}

export interface DropdownMenuContentProps {
  children: ReactNode;
  align?: Align;
  side?: Side;
  className?: string;
}

export function DropdownMenuContent({ children, align = "end", side = "bottom", className }: DropdownMenuContentProps) {
  const { open, setOpen, rootRef } = useMenu();
  const contentRef = useRef<HTMLDivElement>(null);
  const anchor = useAnchorBox(rootRef, open);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: globalThis.MouseEvent) => {
      const target = event.target as Node;
      if (contentRef.current?.contains(target) || rootRef.current?.contains(target)) return;
      setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  });
  if (!open || !anchor) return null;
  return (
    <FloatingLayer place={layerPlacement(anchor, side, align, windowSize())}>
      <div
        ref={contentRef}
        role="menu"
        className={cn(
          "min-h-0 min-w-[8rem] overflow-y-auto rounded-md border border-gray-200 bg-white p-1 shadow-lg",
          className,
        )}
      >
        {children}
      </div>
    </FloatingLayer>
  );
}

export function DropdownMenuItem({
  children,
  onClick,
  className,
  disabled = false,
}: {
  children: ReactNode;
  onClick?: () => void;
  className?: string;
  disabled?: boolean;
}) {
  const { setOpen } = useMenu();
  return (
    <button
      type="button"
      role="menuitem"
      disabled={disabled}
      className={cn(
        "flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-gray-100 disabled:opacity-50",
        className,
      )}
      onClick={() => {
        onClick?.();
        setOpen(false);
      }}
    >
      {children}
    </button>
  );
}

export function DropdownMenuSeparator() {
  useMenu();
  return <div role="separator" className="my-1 h-px bg-gray-200" />;
}
