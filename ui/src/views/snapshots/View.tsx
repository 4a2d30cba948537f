import { useQuery } from "@tanstack/react-query";
import { Archive, Camera, Clock, HardDrive, Plus, RefreshCw, RotateCcw, Trash2 } from "lucide-react";
import { useState } from "react";
import { isUsable, startFailedRecord, stoppedRecord } from "../../components/devserver/records";
import { useToast } from "../../components/toast/toastContext";
import { Button } from "../../components/ui/Button";
import { ConfirmDialog } from "../../components/ui/ConfirmDialog";
import { IconButton } from "../../components/ui/IconButton";
import { Spinner } from "../../components/ui/Spinner";
import { cn } from "../../components/ui/cn";
import { firstLoadError, LoadFailure } from "../../components/ui/LoadFailure";
import { restartWrangler, snapshotDelete, snapshotDeleteAll, snapshotList, snapshotRestore, stopWrangler } from "../../lib/commands";
import { failureText } from "../../lib/errors";
import { queryKeys } from "../../lib/queryKeys";
import type { ServerMode } from "../../lib/types";
import { selectActiveStatus, useProjectStore } from "../../stores/projectStore";
import type { ViewProps } from "../types";
import { CreateSnapshotDialog } from "./CreateSnapshotDialog";
import {
  type SnapshotInfo,
  deleteAllQuestion,
  deletedAllText,
  formatCreated,
  formatSnapshotSize,
  runRestore,
  toastText,
} from "./snapshotRules";

type Confirm = "restore" | "delete" | "deleteAll" | null;

export default function SnapshotsView({ project }: ViewProps) {
  const projectPath = project.path;
  const { showToast } = useToast();
  const status = useProjectStore(selectActiveStatus);
  const updateWranglerStatus = useProjectStore((s) => s.updateWranglerStatus);
  const refreshActiveProject = useProjectStore((s) => s.refreshActiveProject);
  const live = isUsable(status);

  const list = useQuery({
    queryKey: queryKeys.snapshots(projectPath),
    queryFn: async () => {
      try {
        return await snapshotList<SnapshotInfo[]>(projectPath);
      } catch (error) {
        showToast("error", toastText(error, "Failed to load snapshots"));
        throw error;
      }
    },
    retry: false,
    staleTime: Infinity,
    gcTime: 0,
  });
  const snapshots = list.data ?? [];
  const refreshing = list.isFetching && !list.isLoading;
  const reload = () => void list.refetch();

  const [createOpen, setCreateOpen] = useState(false);
  const [selected, setSelected] = useState<SnapshotInfo | null>(null);
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [busy, setBusy] = useState(false);

  const closeConfirm = () => {
    if (busy) return;
    if (confirm !== "deleteAll") setSelected(null);
    setConfirm(null);
  };

  const restore = async () => {
    if (!selected) return;
    setBusy(true);
    const mode: ServerMode = status?.mode === "connect" ? "connect" : "managed";
    try {
      await runRestore(
        {
          stop: async () => {
            await stopWrangler(projectPath);
            updateWranglerStatus(projectPath, stoppedRecord());
          },
          restore: () => snapshotRestore(projectPath, selected.name).then(() => undefined),
          restart: async () => {
            // The backend brings the server back on the port, mode and arguments it ran with.
            const result = await restartWrangler(projectPath).catch((error: unknown) => {
              updateWranglerStatus(projectPath, startFailedRecord(mode, failureText(error)));
              throw error;
            });
            if (result.portConflict) {
              const text = `Port ${result.portConflict.port} is already in use`;
              updateWranglerStatus(projectPath, startFailedRecord(mode, text));
              throw text;
            }
            updateWranglerStatus(projectPath, result.status);
          },
          refresh: async () => {
            await refreshActiveProject();
          },
        },
        live,
      );
      showToast("success", "Snapshot restored and server restarted");
      setConfirm(null);
      setSelected(null);
    } catch (error) {
      showToast("error", toastText(error, "Failed to restore snapshot"));
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    if (!selected) return;
    setBusy(true);
    try {
      await snapshotDelete(projectPath, selected.name);
      showToast("success", "Snapshot deleted");
      setConfirm(null);
      setSelected(null);
      reload();
    } catch (error) {
      showToast("error", toastText(error, "Failed to delete snapshot"));
    } finally {
      setBusy(false);
    }
  };

  const removeAll = async () => {
    setBusy(true);
    try {
      const count = await snapshotDeleteAll(projectPath);
      showToast("success", deletedAllText(count));
      setConfirm(null);
      reload();
    } catch (error) {
      showToast("error", toastText(error, "Failed to delete snapshots"));
    } finally {
      setBusy(false);
    }
  };

  const open = (snapshot: SnapshotInfo, which: Confirm) => {
    setSelected(snapshot);
    setConfirm(which);
  };

  return (
    <div className="flex h-full flex-col">
      <header className="flex items-center gap-2 border-b border-gray-200 px-6 py-3">
        <span className="text-sm font-semibold">Snapshots</span>
        <div className="ml-auto flex gap-1.5">
          {snapshots.length > 0 && (
            <Button variant="outline" size="sm" className="hover:border-red-300 hover:text-red-600" onClick={() => setConfirm("deleteAll")}>
              <Trash2 className="h-3.5 w-3.5" />
              Reset
            </Button>
          )}
          <Button variant="outline" size="sm" disabled={refreshing} onClick={reload}>
            <RefreshCw className={cn("h-3.5 w-3.5", refreshing && "animate-spin")} />
            Refresh
          </Button>
          <Button size="sm" onClick={() => setCreateOpen(true)}>
            <Plus className="h-3.5 w-3.5" />
            Create
          </Button>
        </div>
      </header>
      <div className="min-h-0 flex-1 overflow-auto">
        {list.isLoading ? (
          <div className="flex h-full items-center justify-center">
            <Spinner className="h-6 w-6 text-gray-400" />
          </div>
        ) : firstLoadError(list) ? (
          <LoadFailure what="snapshots" error={list.error} onRetry={reload} />
        ) : snapshots.length === 0 ? (
          <div className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center">
            <Camera className="h-10 w-10 text-gray-400" />
            <h3 className="text-lg font-semibold">No Snapshots Yet</h3>
            <p className="max-w-md text-sm text-gray-500">Create a snapshot to backup your D1, KV, and Durable Objects state.</p>
            <Button onClick={() => setCreateOpen(true)}>
              <Plus className="h-4 w-4" />
              Create Snapshot
            </Button>
          </div>
        ) : (
          <table className="w-full text-sm">
            <thead>
              <tr className="border-b border-gray-200 text-left text-[11px] uppercase tracking-wide text-gray-500">
                <th className="w-[40%] px-6 py-2 font-medium">Name</th>
                <th className="px-3 py-2 font-medium">Created</th>
                <th className="px-3 py-2 font-medium">Size</th>
                <th className="px-6 py-2 text-right font-medium">Actions</th>
              </tr>
            </thead>
            <tbody>
              {snapshots.map((snapshot) => (
                <tr key={snapshot.name} data-testid="snapshot-row" className="border-b border-gray-100 last:border-0 hover:bg-gray-50">
                  <td className="px-6 py-2.5">
                    <span className="flex items-center gap-2">
                      <Archive className="h-4 w-4 shrink-0 text-lavender-dark" />
                      <span className="truncate font-medium">{snapshot.name}</span>
                    </span>
                  </td>
                  <td className="px-3 py-2.5 text-gray-600">
                    <span className="flex items-center gap-1.5 whitespace-nowrap">
                      <Clock className="h-3.5 w-3.5 text-gray-400" />
                      {formatCreated(snapshot.createdAt)}
                    </span>
                  </td>
                  <td className="px-3 py-2.5">
                    <span className="flex items-center gap-1.5 whitespace-nowrap font-mono text-xs text-gray-600">
                      <HardDrive className="h-3.5 w-3.5 text-gray-400" />
                      {formatSnapshotSize(snapshot.sizeBytes)}
                    </span>
                  </td>
                  <td className="px-6 py-2.5">
                    <span className="flex justify-end gap-1">
                      <Button variant="outline" size="sm" onClick={() => open(snapshot, "restore")}>
                        <RotateCcw className="h-3.5 w-3.5" />
                        Restore
                      </Button>
                      <IconButton
                        label={`Delete ${snapshot.name}`}
                        icon={Trash2}
                        iconClassName="h-3.5 w-3.5"
                        className="rounded p-1.5 text-gray-500 hover:bg-red-50 hover:text-red-600"
                        onClick={() => open(snapshot, "delete")}
                      />
                    </span>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
      {createOpen && (
        <CreateSnapshotDialog
          projectPath={projectPath}
          onClose={() => setCreateOpen(false)}
          onCreated={() => {
            setCreateOpen(false);
            reload();
          }}
        />
      )}
      <ConfirmDialog
        isOpen={confirm === "restore"}
        onClose={closeConfirm}
        onConfirm={() => void restore()}
        title="Restore Snapshot?"
        description={`All current D1, KV, and Durable Object data will be replaced with data from "${selected?.name ?? ""}".${live ? " The server will be automatically restarted." : ""}`}
        confirmText="Restore"
        cancelText="Cancel"
        variant="warning"
        loading={busy}
      />
      <ConfirmDialog
        isOpen={confirm === "delete"}
        onClose={closeConfirm}
        onConfirm={() => void remove()}
        title="Delete Snapshot?"
        description={`Are you sure you want to delete "${selected?.name ?? ""}"? This action cannot be undone.`}
        confirmText="Delete"
        cancelText="Cancel"
        variant="danger"
        loading={busy}
      />
      <ConfirmDialog
        isOpen={confirm === "deleteAll"}
        onClose={closeConfirm}
        onConfirm={() => void removeAll()}
        title="Delete All Snapshots?"
        description={deleteAllQuestion(snapshots.length)}
        confirmText="Delete All"
        cancelText="Cancel"
        variant="danger"
        loading={busy}
      />
    </div>
  );
}
