import { useLayoutEffect, useState } from "react";
import type { CSSProperties, ReactNode, RefObject } from "react";
import { createPortal } from "react-dom";

// Menus and pick lists live in a layer of their own on document.body, fixed
// to the window, so no card, scroll area or dialog around their trigger can
// cut them or draw over them.

export type Side = "bottom" | "top";
export type Align = "start" | "center" | "end";

export interface AnchorBox {
  top: number;
  bottom: number;
  left: number;
  right: number;
  width: number;
}

export interface WindowSize {
  width: number;
  height: number;
}

const GAP = 4;
// Room kept free between a layer and the window's edge.
const EDGE = 8;

// Where a layer stands: 4 px below the anchor (or above it on top), its end,
// start or centre in line with the anchor's; never taller than the room left
// on that side, so every item can be reached.
export function layerPlacement(anchor: AnchorBox, side: Side, align: Align, size: WindowSize): CSSProperties {
  const place: CSSProperties =
    side === "bottom"
      ? { top: anchor.bottom + GAP, maxHeight: Math.max(size.height - anchor.bottom - GAP - EDGE, 0) }
      : { bottom: size.height - anchor.top + GAP, maxHeight: Math.max(anchor.top - GAP - EDGE, 0) };
  if (align === "start") return { ...place, left: anchor.left };
  if (align === "end") return { ...place, right: size.width - anchor.right };
  return { ...place, left: anchor.left + anchor.width / 2, transform: "translateX(-50%)" };
}

// The anchor's box while `open`, measured again whenever anything scrolls or
// the window changes size.
export function useAnchorBox(anchor: RefObject<HTMLElement | null>, open: boolean): AnchorBox | null {
  const [box, setBox] = useState<AnchorBox | null>(null);
  useLayoutEffect(() => {
    if (!open) {
      setBox(null);
      return;
    }
    const measure = () => {
      const rect = anchor.current?.getBoundingClientRect();
      setBox(rect ? { top: rect.top, bottom: rect.bottom, left: rect.left, right: rect.right, width: rect.width } : null);
    };
    measure();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [anchor, open]);
  return box;
}

export const windowSize = (): WindowSize => ({ width: window.innerWidth, height: window.innerHeight });

// The fixed box on top of everything; its child scrolls when the room is short.
export function FloatingLayer({ place, children }: { place: CSSProperties; children: ReactNode }) {
  return createPortal(
    <div data-floating-layer="" className="fixed z-[1000] flex flex-col" style={place}>
      {children}
    </div>,
    document.body,
  );
}
