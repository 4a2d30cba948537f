import { Check, Copy } from "lucide-react";
import { IconButton } from "../../components/ui/IconButton";
import { cn } from "../../components/ui/cn";
import { useCopied } from "../../hooks/useCopied";

// Copies `text` and shows a check mark for 1,500 ms; the click goes no further.
export function CopyButton({ label, text, className, onCopied }: { label: string; text: string; className?: string; onCopied?: () => void }) {
  const { copied, copy } = useCopied(1500);
  return (
    <IconButton
      label={label}
      icon={copied ? Check : Copy}
      iconClassName={copied ? "h-3.5 w-3.5 text-green-600" : "h-3.5 w-3.5"}
      className={cn("rounded p-1 text-gray-500 hover:bg-gray-200", className)}
      onClick={(event) => {
        event.stopPropagation();
        void copy(text).then((done) => {
          if (done) onCopied?.();
        });
      }}
    />
  );
}
