import { useState } from "react";
import { Button } from "../../components/ui/Button";
import { Input } from "../../components/ui/Input";
import { Modal } from "../../components/ui/Modal";
import { Spinner } from "../../components/ui/Spinner";

export function NewFolderDialog({
  isOpen, path, onClose, onCreate,
}: {
  isOpen: boolean;
  path: string[];
  onClose: () => void;
  onCreate: (name: string) => Promise<boolean>;
}) {
  const [name, setName] = useState("");
  const [creating, setCreating] = useState(false);
  const close = () => {
    setName("");
    onClose();
  };
  const bad = name.includes("/");
  const create = async () => {
    if (creating || name.trim() === "" || bad) return;
    setCreating(true);
    const done = await onCreate(name);
    setCreating(false);
    if (done) close();
  };
  return (
    <Modal isOpen={isOpen} onClose={close} title="New Folder" maxWidth="sm">
      <label className="mb-1 flex items-center gap-2 text-sm font-medium">
        Folder Name <span className="text-xs font-normal text-gray-400">required</span>
      </label>
      <Input
        autoFocus
        placeholder="Enter folder name..."
        value={name}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => e.key === "Enter" && void create()}
      />
      {bad && <p className="mt-1 text-xs text-red-600">Folder name cannot contain "/"</p>}
      <p className="mt-2 font-mono text-xs text-gray-500">Path: {[...path, name === "" ? "..." : name].join("/")}</p>
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="outline" onClick={close}>Cancel</Button>
        <Button disabled={creating || name.trim() === "" || bad} onClick={() => void create()}>
          {creating && <Spinner />} Create
        </Button>
      </div>
    </Modal>
  );
}
