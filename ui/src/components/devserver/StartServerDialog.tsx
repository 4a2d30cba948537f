import { Check, CheckCircle2, Link, Server, X } from "lucide-react";
import { useState } from "react";
import type { ReactNode } from "react";
import type { ServerMode } from "../../lib/types";
import { Badge } from "../ui/Badge";
import { Button } from "../ui/Button";
import { Modal } from "../ui/Modal";
import { Spinner } from "../ui/Spinner";
import { cn } from "../ui/cn";
import { FEATURES, connectModeSummary } from "../../views/registry";

export interface StartServerDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onStart: (mode: ServerMode) => void;
  loading: boolean;
}

const Code = ({ children }: { children: ReactNode }) => (
  <code className="rounded bg-gray-100 px-1 py-0.5 font-mono text-xs">{children}</code>
);

function ModeCard(props: {
  selected: boolean;
  onSelect: () => void;
  icon: ReactNode;
  title: string;
  badge?: string;
  line: string;
  text: string;
  footer: string;
}) {
  return (
    <button
      type="button"
      aria-pressed={props.selected}
      onClick={props.onSelect}
      className={cn(
        "relative flex flex-col gap-1 rounded-lg border p-4 text-left",
        props.selected ? "border-green-500 ring-2 ring-green-500" : "border-gray-200 hover:border-gray-300",
      )}
    >
      {props.selected && (
        <CheckCircle2 className="absolute right-3 top-3 h-5 w-5 text-green-600" aria-hidden />
      )}
      <div className="flex items-center gap-2">
        {props.icon}
        <span className="font-semibold">{props.title}</span>
        {props.badge && <Badge variant="success">{props.badge}</Badge>}
      </div>
      <p className="text-sm text-gray-700">{props.line}</p>
      <p className="text-xs text-gray-500">{props.text}</p>
      <p className="mt-2 text-xs font-medium text-gray-600">{props.footer}</p>
    </button>
  );
}

export function StartServerDialog({ isOpen, onClose, onStart, loading }: StartServerDialogProps) {
  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Start Dev Server" maxWidth="2xl">
      {/* Mounted per opening, so Managed is selected every time it opens. */}
      {isOpen && <StartServerBody onClose={onClose} onStart={onStart} loading={loading} />}
    </Modal>
  );
}

function StartServerBody({ onClose, onStart, loading }: Omit<StartServerDialogProps, "isOpen">) {
  const [mode, setMode] = useState<ServerMode>("managed");
  const available = (inConnectMode: boolean) => mode === "managed" || inConnectMode;
  return (
    <div className="flex flex-col gap-4">
      <div className="grid grid-cols-2 gap-3">
        <ModeCard
          selected={mode === "managed"}
          onSelect={() => setMode("managed")}
          icon={<Server className="h-5 w-5 text-coral" />}
          title="Managed"
          badge="Recommended"
          line="Tollbrook runs wrangler dev for you"
          text="Best for standard Workers, Hono, and Elysia projects."
          footer="All features available"
        />
        <ModeCard
          selected={mode === "connect"}
          onSelect={() => setMode("connect")}
          icon={<Link className="h-5 w-5 text-lavender-dark" />}
          title="Connect"
          line="Attach to an external dev server"
          text="Best for Next.js, Nuxt, Remix, or Astro on Workers."
          footer={connectModeSummary()}
        />
      </div>
      <div className="rounded-md bg-gray-50 p-3 text-sm text-gray-700">
        {mode === "managed" ? (
          <p>
            <span className="font-medium">How it works:</span> Tollbrook runs <Code>wrangler dev</Code> and
            provides full access to all debugging and management features.
          </p>
        ) : (
          <p>
            <span className="font-medium">How it works:</span> Start your dev server first (e.g.{" "}
            <Code>npm run dev</Code>), then click Connect. Tollbrook reads from the same{" "}
            <Code>.wrangler/state</Code> directory.
          </p>
        )}
      </div>
      <div>
        <h3 className="mb-2 text-sm font-semibold">Feature availability</h3>
        <ul className="grid grid-cols-2 gap-x-6 gap-y-1 text-sm">
          {FEATURES.map((feature) => (
            <li key={feature.label} className="flex items-center gap-2">
              {available(feature.inConnectMode) ? (
                <Check className="h-4 w-4 text-green-600" aria-label="available" />
              ) : (
                <X className="h-4 w-4 text-gray-400" aria-label="not available" />
              )}
              <span className={available(feature.inConnectMode) ? "" : "text-gray-500"}>{feature.label}</span>
            </li>
          ))}
        </ul>
      </div>
      <div className="flex justify-end gap-2 border-t border-gray-100 pt-3">
        <Button variant="outline" disabled={loading} onClick={onClose}>
          Cancel
        </Button>
        <Button className="bg-green-700 hover:bg-green-800" disabled={loading} onClick={() => onStart(mode)}>
          {loading ? (
            <>
              <Spinner /> Starting...
            </>
          ) : mode === "managed" ? (
            "Start Server"
          ) : (
            "Connect"
          )}
        </Button>
      </div>
    </div>
  );
}
