import { Settings, X } from "lucide-react";
import { useEffect, useState } from "react";
import { IconButton } from "../../components/ui/IconButton";
import { cn } from "../../components/ui/cn";
import { SettingsPanel } from "./SettingsPanel";
import type { UpdatePanel } from "./useUpdatePanel";

const TRANSITION_MS = 300;

// Stays mounted while closing so the card can play its exit.
function useTransition(open: boolean) {
  const [rendered, setRendered] = useState(open);
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (open) {
      setRendered(true);
      const frame = requestAnimationFrame(() => setShown(true));
      return () => cancelAnimationFrame(frame);
    }
    setShown(false);
    const timer = setTimeout(() => setRendered(false), TRANSITION_MS);
    return () => clearTimeout(timer);
  }, [open]);
  return { rendered, shown };
}

// The settings as a dialog over the window; the close cross and the backdrop
// close it. Its state belongs to the caller, so closing it leaves a check or
// a download running.
export function SettingsDialog({ open, onClose, panel }: { open: boolean; onClose: () => void; panel: UpdatePanel }) {
  const { rendered, shown } = useTransition(open);
  if (!rendered) return null;
  return (
    <div
      className={cn(
        "fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4 transition-opacity duration-300",
        shown ? "opacity-100" : "opacity-0",
      )}
      onClick={onClose}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Settings"
        className={cn(
          "w-full max-w-[28rem] rounded-xl border border-gray-200 bg-white shadow-xl",
          "transition-all duration-300 ease-[cubic-bezier(0.34,1.56,0.64,1)]",
          shown ? "translate-y-0 scale-100 opacity-100" : "translate-y-2.5 scale-95 opacity-0",
        )}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="flex items-center gap-3 border-b border-gray-100 px-5 py-3">
          <div className="flex h-8 w-8 items-center justify-center rounded-lg bg-coral-light text-coral">
            <Settings className="h-4 w-4" />
          </div>
          <div className="flex-1">
            <h2 className="text-base font-semibold text-gray-900">Settings</h2>
            <p className="text-xs text-gray-500">Manage app preferences</p>
          </div>
          <IconButton label="Close" icon={X} className="rounded p-1 text-gray-500 hover:bg-gray-100" onClick={onClose} />
        </div>
        <div className="max-h-[60vh] overflow-y-auto px-5 py-4">
          <SettingsPanel panel={panel} />
        </div>
      </div>
    </div>
  );
}
