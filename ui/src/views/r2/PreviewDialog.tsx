import { useQuery } from "@tanstack/react-query";
import { AlertCircle, Check, Copy, Download, Minus, Plus, RotateCcw, X } from "lucide-react";
import { useState } from "react";
import { useToast } from "../../components/toast/toastContext";
import { Button } from "../../components/ui/Button";
import { Dialog } from "../../components/ui/Dialog";
import { IconButton } from "../../components/ui/IconButton";
import { Spinner } from "../../components/ui/Spinner";
import { useCopied } from "../../hooks/useCopied";
import { r2GetContent } from "../../lib/commands";
import { failureText } from "../../lib/errors";
import { formatBytes } from "../../lib/format";
import { loadPerMount, queryKeys } from "../../lib/queryKeys";
import { extensionLabel, isSvg, lastSegment, prettyText, svgDataUrl } from "./r2";
import type { R2Item } from "./r2";

interface R2FileContent {
  content: string;
  contentType: string;
  size: number;
  isBinary: boolean;
}

export function PreviewDialog({
  projectPath, bucket, item, onClose, onDownload,
}: {
  projectPath: string;
  bucket: string;
  item: R2Item;
  onClose: () => void;
  onDownload: (key: string) => void;
}) {
  const { showToast } = useToast();
  const [zoom, setZoom] = useState(100);
  const { copied, copy } = useCopied();
  const content = useQuery({
    queryKey: queryKeys.r2Content(projectPath, bucket, item.key),
    queryFn: () => r2GetContent<R2FileContent>(projectPath, bucket, item.key),
    retry: false,
    ...loadPerMount,
  });
  const data = content.data;
  const image = data ? (data.isBinary ? `data:${data.contentType};base64,${data.content}` : isSvg(item.key) ? svgDataUrl(data.content) : null) : null;
  const text = data && !image ? prettyText(item.key, data.content) : null;
  const imageStyle = zoom <= 100 ? { maxWidth: "100%", maxHeight: "60vh", transform: `scale(${zoom / 100})` } : { width: `${zoom}%` };

  const copyText = async () => {
    if (!data) return;
    try {
      await navigator.clipboard.writeText(data.content);
    } catch {
      showToast("error", "Failed to copy to clipboard");
      return;
    }
    void copy(data.content);
  };

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={lastSegment(item.key)}
        className="relative flex w-full max-w-[672px] flex-col gap-3 rounded-xl border border-gray-200 bg-white shadow-xl"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="flex items-start gap-3 border-b border-gray-200 px-5 py-3">
          <div className="min-w-0">
            <h2 className="truncate font-semibold">{lastSegment(item.key)}</h2>
            <p className="truncate font-mono text-xs text-gray-500">{item.key}</p>
          </div>
          <span className="ml-auto shrink-0 text-xs text-gray-500">
            {formatBytes(item.size)} • {extensionLabel(item.key)}
          </span>
          <IconButton label="Close" icon={X} className="rounded p-1 text-gray-500 hover:bg-gray-100" onClick={onClose} />
        </div>
        <div className="max-h-[65vh] overflow-auto px-5" data-testid="r2-preview">
          {content.isLoading ? (
            <p className="flex items-center justify-center gap-2 py-10 text-sm text-gray-500"><Spinner /> Loading file...</p>
          ) : content.isError ? (
            <div className="flex flex-col items-center gap-2 py-8 text-center">
              <AlertCircle className="h-8 w-8 text-red-500" />
              <p className="font-medium">Failed to load file</p>
              <p className="max-w-md text-sm text-gray-500">{failureText(content.error)}</p>
              <Button variant="outline" size="sm" onClick={() => onDownload(item.key)}>
                <Download className="h-3.5 w-3.5" /> Download Instead
              </Button>
            </div>
          ) : image ? (
            <div className="flex justify-center py-2">
              <img src={image} alt={lastSegment(item.key)} style={imageStyle} />
            </div>
          ) : (
            <pre className="flex overflow-x-auto rounded-md bg-gray-50 font-mono text-xs">
              <code className="select-none border-r border-gray-200 px-2 py-2 text-right text-gray-400">
                {(text ?? "").split("\n").map((_, i) => `${i + 1}\n`)}
              </code>
              <code className="whitespace-pre px-3 py-2">{text}</code>
            </pre>
          )}
        </div>
        <div className="flex items-center gap-2 border-t border-gray-200 px-5 py-3">
          {image ? (
            <>
              <IconButton label="Zoom out" icon={Minus} disabled={zoom <= 25} className="rounded p-1 hover:bg-gray-100 disabled:opacity-40" onClick={() => setZoom(Math.max(25, zoom - 25))} />
              <span className="w-12 text-center text-xs">{zoom}%</span>
              <IconButton label="Zoom in" icon={Plus} disabled={zoom >= 200} className="rounded p-1 hover:bg-gray-100 disabled:opacity-40" onClick={() => setZoom(Math.min(200, zoom + 25))} />
              <span className="h-4 w-px bg-gray-200" />
              <IconButton label="Reset zoom" title="Reset zoom" icon={RotateCcw} className="rounded p-1 hover:bg-gray-100" onClick={() => setZoom(100)} />
            </>
          ) : (
            text !== null && (
              <Button variant="outline" size="sm" onClick={() => void copyText()}>
                {copied ? <Check className="h-3.5 w-3.5 text-green-600" /> : <Copy className="h-3.5 w-3.5" />}
                {copied ? "Copied" : "Copy"}
              </Button>
            )
          )}
          <div className="ml-auto flex gap-2">
            <Button variant="outline" size="sm" onClick={onClose}>Close</Button>
            <Button size="sm" onClick={() => onDownload(item.key)}>
              <Download className="h-3.5 w-3.5" /> Download
            </Button>
          </div>
        </div>
      </div>
    </Dialog>
  );
}
