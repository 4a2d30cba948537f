import { Link2Off } from "lucide-react";
import { cn } from "./cn";

export function ConnectModeNotice({ explanation, compact = false }: { explanation: string; compact?: boolean }) {
  return (
    <div
      className={cn(
        "flex flex-col items-center justify-center text-center",
        compact ? "gap-1 rounded-md border border-gray-200 p-4" : "h-full gap-2 p-8",
      )}
    >
      <Link2Off className={cn("text-lavender-dark", compact ? "h-6 w-6" : "h-10 w-10")} />
      <h3 className={cn("font-semibold", compact ? "text-sm" : "text-lg")}>Not Available in Connect Mode</h3>
      <p className={cn("max-w-md text-gray-500", compact ? "text-xs" : "text-sm")}>{explanation}</p>
    </div>
  );
}
