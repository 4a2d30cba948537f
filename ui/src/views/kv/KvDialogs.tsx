import { useEffect, useState } from "react";
import { Button } from "../../components/ui/Button";
import { Input } from "../../components/ui/Input";
import { Modal } from "../../components/ui/Modal";
import { Spinner } from "../../components/ui/Spinner";
import { editable, valueLabel } from "./kv";
import type { KvEntry } from "./kv";

const area = "h-40 w-full rounded-md border border-gray-300 p-2 font-mono text-xs outline-none focus:border-coral";
const label = "mb-1 flex items-center gap-2 text-sm font-medium";

export function AddKeyDialog({
  isOpen, onClose, onAdd,
}: {
  isOpen: boolean;
  onClose: () => void;
  onAdd: (key: string, value: string) => Promise<boolean>;
}) {
  const [key, setKey] = useState("");
  const [value, setValue] = useState("");
  const [saving, setSaving] = useState(false);
  const close = () => {
    setKey("");
    setValue("");
    onClose();
  };
  const save = async () => {
    setSaving(true);
    const done = await onAdd(key, value);
    setSaving(false);
    if (done) close();
  };
  return (
    <Modal isOpen={isOpen} onClose={close} title="Add Key" maxWidth="md">
      <label className={label}>
        Key <span className="text-xs font-normal text-gray-400">required</span>
      </label>
      <Input autoFocus placeholder="Enter key name..." value={key} onChange={(e) => setKey(e.target.value)} />
      <label className={`${label} mt-3`}>Value</label>
      <textarea className={area} placeholder="Enter value (text or JSON)..." value={value} onChange={(e) => setValue(e.target.value)} />
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="outline" onClick={close}>Cancel</Button>
        <Button disabled={saving || key.trim() === ""} onClick={() => void save()}>
          {saving && <Spinner />} Add Key
        </Button>
      </div>
    </Modal>
  );
}

export function EditEntryDialog({
  entry, onClose, onSave,
}: {
  entry: KvEntry | null;
  onClose: () => void;
  onSave: (entry: KvEntry, newKey: string, value: string) => Promise<boolean>;
}) {
  const [key, setKey] = useState("");
  const [value, setValue] = useState("");
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    setKey(entry?.key ?? "");
    setValue(entry?.value.kind === "text" ? entry.value.text : "");
  }, [entry]);
  if (!entry) return null;
  const canEdit = editable(entry.value);
  const save = async () => {
    setSaving(true);
    const done = await onSave(entry, key.trim(), value);
    setSaving(false);
    if (done) onClose();
  };
  return (
    <Modal isOpen onClose={onClose} title="Edit Entry" maxWidth="md">
      <label className={label}>
        Key <span className="text-xs font-normal text-gray-400">string</span>
      </label>
      <Input placeholder="Enter key name..." value={key} disabled={!canEdit} onChange={(e) => setKey(e.target.value)} />
      {key !== entry.key && (
        <p className="mt-1 text-xs text-amber-700">Renaming will delete the old key and create a new one</p>
      )}
      <label className={`${label} mt-3`}>Value</label>
      {canEdit ? (
        <textarea className={area} placeholder="Enter value..." value={value} onChange={(e) => setValue(e.target.value)} />
      ) : (
        <p className="rounded-md border border-gray-200 bg-gray-50 p-3 text-sm text-gray-600">
          {valueLabel(entry.value)}: this value cannot be edited as text here.
        </p>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="outline" onClick={onClose}>Cancel</Button>
        <Button disabled={saving || key.trim() === "" || !canEdit} onClick={() => void save()}>
          {saving && <Spinner />} Save
        </Button>
      </div>
    </Modal>
  );
}
