import { AlertCircle, AlertTriangle, Bug, Info } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import { AnsiText } from "../../components/ui/AnsiText";
import { cn } from "../../components/ui/cn";
import type { ConsoleLog } from "../../lib/types";
import { formatLineTime } from "./lines";

interface LevelLook {
  icon: LucideIcon;
  border: string;
  iconColour: string;
  tint: string;
  text: string;
}

const LOOKS: Record<string, LevelLook> = {
  info: { icon: Info, border: "border-l-lavender", iconColour: "text-lavender-dark", tint: "", text: "" },
  warn: { icon: AlertTriangle, border: "border-l-amber-500", iconColour: "text-amber-500", tint: "bg-amber-50", text: "text-amber-700" },
  error: { icon: AlertCircle, border: "border-l-red-500", iconColour: "text-red-500", tint: "bg-red-50", text: "text-red-700" },
  debug: { icon: Bug, border: "border-l-gray-300", iconColour: "text-gray-400", tint: "", text: "text-gray-500" },
};

export function ConsoleLine({ line }: { line: ConsoleLog }) {
  const look = LOOKS[line.level] ?? (LOOKS.info as LevelLook);
  const Icon = look.icon;
  return (
    <div data-testid="console-row" data-level={line.level} className={cn("flex gap-2 border-l-2 px-3 py-1.5", look.border, look.tint)}>
      <Icon className={cn("mt-0.5 h-3.5 w-3.5 shrink-0", look.iconColour)} />
      <span className="shrink-0 select-none font-mono text-xs text-gray-400">{formatLineTime(line.timestamp)}</span>
      <span className={cn("min-w-0 flex-1 whitespace-pre-wrap break-words font-mono text-xs", look.text)}>
        <AnsiText text={line.message} />
      </span>
    </div>
  );
}
