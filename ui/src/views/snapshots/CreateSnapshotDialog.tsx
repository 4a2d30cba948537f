import { HardDrive } from "lucide-react";
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useToast } from "../../components/toast/toastContext";
import { Button } from "../../components/ui/Button";
import { Input } from "../../components/ui/Input";
import { Modal } from "../../components/ui/Modal";
import { Spinner } from "../../components/ui/Spinner";
import { snapshotCreate, snapshotGetStateSize } from "../../lib/commands";
import { queryKeys } from "../../lib/queryKeys";
import { formatSnapshotSize, toastText } from "./snapshotRules";

// Mounted only while open, so each opening starts empty and asks for the size afresh.
export function CreateSnapshotDialog({ projectPath, onClose, onCreated }: { projectPath: string; onClose: () => void; onCreated: () => void }) {
  const { showToast } = useToast();
  const [name, setName] = useState("");
  const [creating, setCreating] = useState(false);
  const size = useQuery({
    queryKey: queryKeys.snapshotStateSize(projectPath),
    queryFn: async () => {
      try {
        return await snapshotGetStateSize(projectPath);
      } catch (error) {
        console.error("Failed to get state size:", error);
        throw error;
      }
    },
    retry: false,
    staleTime: 0,
    gcTime: 0,
  });
  const trimmed = name.trim();
  const close = () => {
    if (!creating) onClose();
  };
  const create = async () => {
    if (trimmed === "" || creating) return;
    setCreating(true);
    try {
      await snapshotCreate(projectPath, trimmed);
      showToast("success", "Snapshot created successfully");
      onCreated();
    } catch (error) {
      showToast("error", toastText(error, "Failed to create snapshot"));
    } finally {
      setCreating(false);
    }
  };
  return (
    <Modal isOpen onClose={close} title="Create Snapshot" maxWidth="sm">
      <p className="text-sm text-gray-600">
        Create a backup of your current project state including D1 databases, KV data, and Durable Objects.
      </p>
      {size.data !== undefined && (
        <div className="mt-3 flex items-center gap-2 rounded-md border border-gray-200 bg-gray-50 px-3 py-2 text-sm">
          <HardDrive className="h-4 w-4 text-gray-500" />
          Snapshot size: <span className="font-mono">{formatSnapshotSize(size.data)}</span>
        </div>
      )}
      <label className="mt-4 block text-xs font-medium text-gray-700" htmlFor="snapshot-name">
        Snapshot Name
      </label>
      <Input
        id="snapshot-name"
        autoFocus
        className="mt-1"
        placeholder="e.g., pre-migration, clean-slate"
        value={name}
        disabled={creating}
        onChange={(event) => setName(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") void create();
        }}
      />
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="outline" size="sm" disabled={creating} onClick={close}>
          Cancel
        </Button>
        <Button size="sm" disabled={trimmed === "" || creating} onClick={() => void create()}>
          {creating ? (
            <>
              <Spinner /> Creating...
            </>
          ) : (
            "Create"
          )}
        </Button>
      </div>
    </Modal>
  );
}
