import type { LucideIcon } from "lucide-react";
import type { MouseEvent } from "react";
import { Tooltip } from "./Tooltip";
import type { TooltipSide } from "./Tooltip";

export interface IconButtonProps {
  // Names the button for assistive technology and, with `tooltip`, on hover.
  label: string;
  icon: LucideIcon;
  onClick: (event: MouseEvent<HTMLButtonElement>) => void;
  onMouseDown?: (event: MouseEvent<HTMLButtonElement>) => void;
  className: string;
  iconClassName?: string;
  // The browser's own hover text.
  title?: string;
  disabled?: boolean;
  tooltip?: { side?: TooltipSide; offset?: number; instant?: boolean };
}

// A button that shows only an icon.
export function IconButton({
  label,
  icon: Icon,
  onClick,
  onMouseDown,
  className,
  iconClassName = "h-4 w-4",
  title,
  disabled,
  tooltip,
}: IconButtonProps) {
  const button = (
    <button
      type="button"
      aria-label={label}
      title={title}
      disabled={disabled}
      className={className}
      onClick={onClick}
      onMouseDown={onMouseDown}
    >
      <Icon className={iconClassName} />
    </button>
  );
  if (!tooltip) return button;
  return (
    <Tooltip side={tooltip.side} offset={tooltip.offset} instant={tooltip.instant} content={label}>
      {button}
    </Tooltip>
  );
}
