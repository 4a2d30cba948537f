import { Check, Copy } from "lucide-react";
import { useCopied } from "../../hooks/useCopied";
import { IconButton } from "../ui/IconButton";
import { cn } from "../ui/cn";

const methodLooks: Record<string, string> = {
  GET: "bg-lavender-light text-lavender-dark",
  POST: "bg-green-100 text-green-700",
  PUT: "bg-coral-light text-coral-dark",
  PATCH: "bg-green-100 text-green-700",
  DELETE: "bg-red-100 text-red-700",
};

export function MethodBadge({ method }: { method: string }) {
  return (
    <span
      className={cn(
        "inline-flex shrink-0 items-center rounded-full px-2 py-0.5 font-mono text-[11px] font-medium",
        methodLooks[method] ?? "bg-gray-100 text-gray-700",
      )}
    >
      {method}
    </span>
  );
}

const statusLooks: Record<number, string> = {
  2: "text-green-600",
  3: "text-lavender-dark",
  4: "text-coral",
  5: "text-red-600",
};

export function statusClass(status: number): string {
  return statusLooks[Math.floor(status / 100)] ?? "text-gray-400";
}

export function StatusText({ status, className }: { status: number; className?: string }) {
  return <span className={cn("font-mono font-semibold", statusClass(status), className)}>{status}</span>;
}

// Copies `text`; a green check mark stands in for 1,500 ms.
export function CopyButton({ text }: { text: string }) {
  const { copied, copy } = useCopied(1500);
  return (
    <IconButton
      label="Copy"
      title="Copy"
      icon={copied ? Check : Copy}
      iconClassName={copied ? "h-3.5 w-3.5 text-green-600" : "h-3.5 w-3.5"}
      className="rounded p-1 text-gray-500 hover:bg-gray-100"
      onClick={() => void copy(text)}
    />
  );
}

export function SectionLabel({ children, copyText }: { children: string; copyText?: string }) {
  return (
    <div className="mb-1 flex items-center justify-between">
      <span className="text-xs font-medium uppercase tracking-wide text-gray-500">{children}</span>
      {copyText !== undefined && <CopyButton text={copyText} />}
    </div>
  );
}

export function CodeBox({ children, className }: { children: string; className?: string }) {
  return (
    <pre
      className={cn(
        "max-h-96 overflow-auto whitespace-pre-wrap break-all rounded-md border border-gray-200 bg-gray-50 p-2 font-mono text-xs",
        className,
      )}
    >
      {children}
    </pre>
  );
}
