import { Check, Copy, ExternalLink, Globe, Info, Play, Shield, Square } from "lucide-react";
import { useToast } from "../../components/toast/toastContext";
import { Button } from "../../components/ui/Button";
import { IconButton } from "../../components/ui/IconButton";
import { Spinner } from "../../components/ui/Spinner";
import { useCopied } from "../../hooks/useCopied";
import { openExternal } from "../../lib/shellServices";
import type { TunnelStatus } from "./types";
import { InfoNote } from "./UseCases";

interface Props {
  record: TunnelStatus | undefined;
  port: number | null | undefined;
  busy: boolean;
  onStart: () => void;
  onStop: () => void;
}

export function TunnelPanel({ record, port, busy, onStart, onStop }: Props) {
  const local = `localhost:${port ?? ""}`;
  let state;
  if (record?.running && record.public_url) state = <Connected url={record.public_url} local={local} busy={busy} onStop={onStop} />;
  else if (record?.running) state = <Establishing busy={busy} onCancel={onStop} />;
  else state = <Inactive local={local} busy={busy} onStart={onStart} />;
  return (
    <div className="flex flex-col gap-4">
      {state}
      <InfoNote>
        <Info className="h-4 w-4 shrink-0" />
        <span>
          Uses Cloudflare's free "Quick Tunnels". Temporary public URLs, no account required. Provided by Cloudflare, not
          Tollbrook. May experience rate limits or downtime.
        </span>
      </InfoNote>
    </div>
  );
}

function Connected({ url, local, busy, onStop }: { url: string; local: string; busy: boolean; onStop: () => void }) {
  const { showToast } = useToast();
  const { copied, copy } = useCopied();
  const copyUrl = async () => {
    await copy(url);
    showToast("success", "URL copied to clipboard");
  };
  return (
    <div className="flex flex-col gap-4 rounded-md border border-gray-200 p-4">
      <div className="flex items-center justify-between">
        <span className="flex items-center gap-2 text-sm font-medium text-green-700">
          <span className="h-2.5 w-2.5 animate-pulse rounded-full bg-green-500" />
          Connected
        </span>
        <Button variant="destructive" size="sm" disabled={busy} onClick={onStop}>
          {busy ? <Spinner className="h-3.5 w-3.5" /> : <Square className="h-3.5 w-3.5" />}
          Stop
        </Button>
      </div>
      <div className="flex flex-col gap-1.5">
        <span className="text-xs font-medium text-gray-500">Public URL</span>
        <div className="flex items-center gap-2 rounded-md border border-gray-200 bg-gray-50 px-3 py-2">
          <code className="min-w-0 flex-1 truncate font-mono text-sm" title={url}>
            {url}
          </code>
          <IconButton
            label="Copy URL"
            icon={copied ? Check : Copy}
            iconClassName={copied ? "h-4 w-4 text-green-600" : "h-4 w-4"}
            className="rounded p-1 hover:bg-gray-200"
            onClick={() => void copyUrl()}
          />
          <IconButton label="Open URL" icon={ExternalLink} className="rounded p-1 hover:bg-gray-200" onClick={() => void openExternal(url)} />
        </div>
      </div>
      <div className="grid grid-cols-2 gap-4">
        <div>
          <div className="text-xs font-medium text-gray-500">Local Server</div>
          <div className="font-mono text-sm">{local}</div>
        </div>
        <div>
          <div className="text-xs font-medium text-gray-500">Protocol</div>
          <div className="flex items-center gap-1 text-sm">
            <Shield className="h-3.5 w-3.5 text-green-600" />
            HTTPS
          </div>
        </div>
      </div>
    </div>
  );
}

function Establishing({ busy, onCancel }: { busy: boolean; onCancel: () => void }) {
  return (
    <div className="flex flex-col items-center gap-2 rounded-md border border-gray-200 p-6 text-center">
      <Spinner className="h-6 w-6 text-coral" />
      <h3 className="text-sm font-semibold">Establishing Tunnel...</h3>
      <p className="text-xs text-gray-500">Connecting to Cloudflare network. This usually takes a few seconds.</p>
      <Button variant="outline" size="sm" disabled={busy} onClick={onCancel}>
        {busy ? <Spinner className="h-3.5 w-3.5" /> : <Square className="h-3.5 w-3.5" />}
        Cancel
      </Button>
    </div>
  );
}

function Inactive({ local, busy, onStart }: { local: string; busy: boolean; onStart: () => void }) {
  return (
    <div className="flex flex-col items-center gap-2 rounded-md border border-gray-200 p-6 text-center">
      <span className="flex h-12 w-12 items-center justify-center rounded-lg bg-gray-100">
        <Globe className="h-6 w-6 text-gray-500" />
      </span>
      <h3 className="text-sm font-semibold">Tunnel Inactive</h3>
      <p className="text-xs text-gray-500">Expose {local} to the internet</p>
      <Button disabled={busy} onClick={onStart}>
        {busy ? <Spinner /> : <Play className="h-4 w-4" />}
        Start Tunnel
      </Button>
    </div>
  );
}
