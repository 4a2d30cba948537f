import { useState } from "react";
import type { ReactNode } from "react";
import { cn } from "./cn";

export type TooltipSide = "top" | "right" | "bottom" | "left";

const placement: Record<TooltipSide, string> = {
  top: "bottom-full left-1/2 -translate-x-1/2",
  right: "left-full top-1/2 -translate-y-1/2",
  bottom: "top-full left-1/2 -translate-x-1/2",
  left: "right-full top-1/2 -translate-y-1/2",
};

const gapProperty: Record<TooltipSide, "marginBottom" | "marginLeft" | "marginTop" | "marginRight"> = {
  top: "marginBottom",
  right: "marginLeft",
  bottom: "marginTop",
  left: "marginRight",
};

export interface TooltipProps {
  content: ReactNode;
  children: ReactNode;
  side?: TooltipSide;
  offset?: number;
  // Shown without the usual hover delay.
  instant?: boolean;
}

export function Tooltip({ content, children, side = "top", offset = 4, instant = false }: TooltipProps) {
  // Pressing the control opens what it opens (a menu, a dialog), and the
  // label would stand over it: it stays away until the pointer comes again.
  // Captured, since a menu trigger stops its click from bubbling.
  const [pressed, setPressed] = useState(false);
  return (
    <span
      className="group/tooltip relative inline-flex"
      onPointerEnter={() => setPressed(false)}
      onPointerDown={() => setPressed(true)}
      onClickCapture={() => setPressed(true)}
      onPointerLeave={() => setPressed(false)}
    >
      {children}
      <span
        role="tooltip"
        style={{ [gapProperty[side]]: offset }}
        className={cn(
          "pointer-events-none absolute z-50 whitespace-nowrap rounded bg-gray-900 px-2 py-1 text-xs text-white",
          "invisible opacity-0 transition-opacity",
          !pressed && "group-hover/tooltip:visible group-hover/tooltip:opacity-100",
          instant ? "duration-0" : "delay-300",
          placement[side],
        )}
      >
        {content}
      </span>
    </span>
  );
}
