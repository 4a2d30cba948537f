import { Check, Copy, Plus } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import { useCopied } from "../../hooks/useCopied";
import { Button } from "./Button";
import { IconButton } from "./IconButton";

export interface EmptyStateProps {
  icon: LucideIcon;
  title: string;
  description: string;
  codeExample?: string;
  action?: { label: string; onClick: () => void };
}

export function EmptyState({ icon: Icon, title, description, codeExample, action }: EmptyStateProps) {
  const { copied, copy } = useCopied();
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center">
      <Icon className="h-10 w-10 text-gray-400" />
      <h3 className="text-lg font-semibold">{title}</h3>
      <p className="max-w-md text-sm text-gray-500">{description}</p>
      {codeExample && (
        <div className="w-full max-w-md overflow-hidden rounded-md border border-gray-200 text-left">
          <div className="flex items-center justify-between bg-gray-50 px-3 py-1 text-xs text-gray-500">
            <span>wrangler.toml</span>
            <IconButton
              label="Copy"
              icon={copied ? Check : Copy}
              iconClassName={copied ? "h-3.5 w-3.5 text-green-600" : "h-3.5 w-3.5"}
              className="rounded p-1 hover:bg-gray-200"
              onClick={() => void copy(codeExample)}
            />
          </div>
          <pre className="overflow-x-auto p-3 font-mono text-xs">{codeExample}</pre>
        </div>
      )}
      {action && (
        <Button onClick={action.onClick}>
          <Plus className="h-4 w-4" />
          {action.label}
        </Button>
      )}
    </div>
  );
}
