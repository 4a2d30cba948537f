import { AlertCircle, Check, Download, Info, Loader2, RotateCcw } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../../components/ui/Button";
import type { UpdatePanel } from "./useUpdatePanel";

function Row({ icon: Icon, title, caption, children }: { icon: LucideIcon; title: string; caption: string; children?: ReactNode }) {
  return (
    <div className="flex items-center gap-3 py-2.5">
      <Icon className="h-4 w-4 shrink-0 text-gray-500" />
      <div className="min-w-0 flex-1">
        <div className="text-sm font-medium text-gray-900">{title}</div>
        <div data-testid={`caption-${title}`} className="text-xs text-gray-500">
          {caption}
        </div>
      </div>
      {children}
    </div>
  );
}

function SectionTitle({ children }: { children: string }) {
  return <div className="pb-1 text-[11px] font-semibold uppercase tracking-wider text-gray-400">{children}</div>;
}

function UpdateControl({ panel }: { panel: UpdatePanel }) {
  const { updateStatus, downloadProgress } = panel.state;
  switch (updateStatus) {
    case "idle":
      return (
        <Button variant="ghost" size="sm" onClick={panel.check}>
          Check
        </Button>
      );
    case "checking":
      return <Loader2 aria-label="Checking" className="h-4 w-4 animate-spin text-gray-500" />;
    case "up-to-date":
      return (
        <span className="flex items-center gap-1 text-xs font-medium text-green-600">
          <Check className="h-4 w-4" /> Up to date
        </span>
      );
    case "available":
      return (
        <Button size="sm" onClick={panel.install}>
          Update
        </Button>
      );
    case "downloading":
      return (
        <span className="flex items-center gap-2 text-xs text-gray-600">
          <span
            role="progressbar"
            aria-valuenow={downloadProgress}
            aria-valuemin={0}
            aria-valuemax={100}
            className="h-1.5 w-20 overflow-hidden rounded-full bg-gray-200"
          >
            <span className="block h-full bg-coral" style={{ width: `${downloadProgress}%` }} />
          </span>
          {downloadProgress}%
        </span>
      );
    case "ready":
      return (
        <span className="flex items-center gap-1 text-xs font-medium text-green-600">
          <Loader2 className="h-4 w-4 animate-spin" /> Restarting
        </span>
      );
    case "error":
      return (
        <Button variant="ghost" size="sm" className="text-red-600 hover:bg-red-50" onClick={panel.check}>
          Retry
        </Button>
      );
  }
}

// The same panel in the dialog and on the page; each frame passes its own state.
export function SettingsPanel({ panel }: { panel: UpdatePanel }) {
  const { updateStatus, newVersion, errorMessage } = panel.state;
  return (
    <div>
      <SectionTitle>Updates</SectionTitle>
      <Row icon={Info} title="Current version" caption={`v${panel.version}`} />
      <Row
        icon={Download}
        title="Check for updates"
        caption={updateStatus === "available" ? `v${newVersion} available` : "Download the latest version"}
      >
        <UpdateControl panel={panel} />
      </Row>
      {updateStatus === "error" && errorMessage !== "" && (
        <div role="alert" className="mt-1 flex items-start gap-2 rounded-md bg-red-50 px-3 py-2 text-xs text-red-700">
          <AlertCircle className="mt-px h-4 w-4 shrink-0" />
          <span className="break-words">{errorMessage}</span>
        </div>
      )}
      <div className="my-3 h-px bg-gray-200" />
      <SectionTitle>App</SectionTitle>
      <Row icon={RotateCcw} title="Restart app" caption="Apply changes or fix issues">
        <Button variant="ghost" size="sm" onClick={panel.restart}>
          Restart
        </Button>
      </Row>
    </div>
  );
}
