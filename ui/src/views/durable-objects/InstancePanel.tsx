import { Download, Trash2, Upload } from "lucide-react";
import { useState } from "react";
import { useToast } from "../../components/toast/toastContext";
import { Badge } from "../../components/ui/Badge";
import { Button } from "../../components/ui/Button";
import { ConfirmDialog } from "../../components/ui/ConfirmDialog";
import { Modal } from "../../components/ui/Modal";
import { cn } from "../../components/ui/cn";
import { doClearStorage, doDeleteKey, doExportState, doImportState } from "../../lib/commands";
import { saveTextFile } from "../../lib/shellServices";
import { AlarmsTab } from "./AlarmsTab";
import { CopyButton } from "./CopyButton";
import { FetchTab } from "./FetchTab";
import { StorageTab } from "./StorageTab";
import { exportFileName, exportedText } from "./inspector";
import type { DurableObjectBinding } from "../../stores/projectTypes";
import { type InstanceRef, useEntries } from "./useEntries";

type Tab = "storage" | "alarms" | "fetch";
const TABS: Array<[Tab, string]> = [
  ["storage", "Storage"],
  ["alarms", "Alarms"],
  ["fetch", "Fetch"],
];

export interface ServerInfo {
  live: boolean;
  connectMode: boolean;
  port: number | null;
}

export function InstancePanel({ target, binding, server }: { target: InstanceRef; binding: DurableObjectBinding; server: ServerInfo }) {
  const { showToast } = useToast();
  const { entries, sqlTables, alarm, loading, reload } = useEntries(target);
  const [tab, setTab] = useState<Tab>("storage");
  const [importOpen, setImportOpen] = useState(false);
  const [importText, setImportText] = useState("");
  const [clearOpen, setClearOpen] = useState(false);
  const [clearing, setClearing] = useState(false);

  const exportState = async () => {
    try {
      const document = await doExportState(target);
      const path = await saveTextFile(exportFileName(target.className, target.instanceId), "JSON", "json", document);
      if (path === null) return;
      showToast("success", exportedText(sqlTables.length));
    } catch (error) {
      console.error("Export failed:", error);
      showToast("error", `Failed to export state: ${error instanceof Error ? error.message : String(error)}`);
    }
  };
  const importState = async () => {
    try {
      await doImportState(target, importText);
      setImportOpen(false);
      setImportText("");
      reload();
      showToast("success", "State imported");
    } catch {
      showToast("error", "Failed to import state");
    }
  };
  const clear = async () => {
    setClearing(true);
    try {
      await doClearStorage(target);
      reload();
      showToast("success", "Storage cleared");
    } catch {
      showToast("error", "Failed to clear storage");
    } finally {
      setClearing(false);
      setClearOpen(false);
    }
  };
  const deleteKey = async (key: string) => {
    try {
      await doDeleteKey(target, key);
      reload();
      showToast("success", "Key deleted");
    } catch {
      showToast("error", "Failed to delete key");
    }
  };

  return (
    <div className="flex h-full min-w-0 flex-col">
      <div className="flex flex-wrap items-center gap-2 border-b border-gray-200 px-4 py-2">
        <span className="font-semibold">{target.className}</span>
        <Badge variant="secondary">{entries.length} keys</Badge>
        <span className="min-w-0 max-w-[16rem] truncate font-mono text-xs text-gray-500" title={target.instanceId}>
          {target.instanceId}
        </span>
        <CopyButton label="Copy instance id" text={target.instanceId} />
        <div className="ml-auto flex gap-1.5">
          <Button variant="outline" size="sm" onClick={() => void exportState()}>
            <Download className="h-3.5 w-3.5" />
            Export
          </Button>
          <Button variant="outline" size="sm" onClick={() => setImportOpen(true)}>
            <Upload className="h-3.5 w-3.5" />
            Import
          </Button>
          <Button variant="outline" size="sm" className="text-red-600" onClick={() => setClearOpen(true)}>
            <Trash2 className="h-3.5 w-3.5" />
            Clear
          </Button>
        </div>
      </div>
      <div role="tablist" className="flex gap-1 border-b border-gray-200 px-4">
        {TABS.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={cn(
              "border-b-2 px-3 py-2 text-sm",
              tab === id ? "border-coral font-medium text-gray-900" : "border-transparent text-gray-500 hover:text-gray-800",
            )}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-auto p-4">
        {tab === "storage" && <StorageTab entries={entries} sqlTables={sqlTables} loading={loading} onDelete={(key) => void deleteKey(key)} />}
        {tab === "alarms" && <AlarmsTab alarm={alarm} />}
        {tab === "fetch" && (
          <FetchTab
            connectMode={server.connectMode}
            port={server.port}
            live={server.live}
            projectPath={target.projectPath}
            binding={binding.binding}
            instanceId={target.instanceId}
          />
        )}
      </div>
      <Modal isOpen={importOpen} onClose={() => setImportOpen(false)} title="Import State" maxWidth="lg">
        <p className="text-sm text-gray-600">
          Paste the JSON exported from another instance. This will replace all existing data.
        </p>
        <p className="mt-1 text-xs text-gray-500">
          The file holds key-value entries only: an object's SQL tables are neither exported nor replaced.
        </p>
        <textarea
          aria-label="State JSON"
          className="mt-3 h-48 w-full rounded-md border border-gray-300 p-2 font-mono text-xs outline-none focus:border-coral"
          placeholder='{"instance_id": "...", "entries": [...]}'
          value={importText}
          onChange={(event) => setImportText(event.target.value)}
        />
        <div className="mt-3 flex justify-end gap-2">
          <Button variant="outline" size="sm" onClick={() => setImportOpen(false)}>
            Cancel
          </Button>
          <Button size="sm" disabled={importText === ""} onClick={() => void importState()}>
            Import
          </Button>
        </div>
      </Modal>
      <ConfirmDialog
        isOpen={clearOpen}
        onClose={() => setClearOpen(false)}
        onConfirm={() => void clear()}
        title="Clear Storage?"
        description="This will permanently delete all storage entries for this instance. This action cannot be undone."
        confirmText="Clear Storage"
        cancelText="Cancel"
        variant="danger"
        loading={clearing}
      />
    </div>
  );
}
