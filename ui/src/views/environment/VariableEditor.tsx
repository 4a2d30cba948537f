import { AlertCircle, Eye, EyeOff } from "lucide-react";
import { useState } from "react";
import type { FormEvent } from "react";
import { Button } from "../../components/ui/Button";
import { IconButton } from "../../components/ui/IconButton";
import { Input } from "../../components/ui/Input";
import { Modal } from "../../components/ui/Modal";
import { Spinner } from "../../components/ui/Spinner";
import { failureText } from "../../lib/errors";
import { looksSecret } from "./envVars";
import type { VarRow } from "./envVars";
import { useVariableEdit } from "./useEnvironment";

export type EditorTarget = { kind: "add" } | { kind: "edit"; row: VarRow };

// Adds or changes one .dev.vars entry. A failure shows the backend's text and
// keeps what was typed; the value of a secret stays masked unless shown.
export function VariableEditor({
  target,
  projectPath,
  onClose,
}: {
  target: EditorTarget;
  projectPath: string;
  onClose: () => void;
}) {
  const editing = target.kind === "edit" ? target.row : null;
  const [key, setKey] = useState(editing?.key ?? "");
  const [value, setValue] = useState(editing?.value ?? "");
  const [showValue, setShowValue] = useState(false);
  const save = useVariableEdit(projectPath);
  const secret = editing ? editing.secret : looksSecret(key);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const edit = editing
      ? { kind: "update" as const, key: editing.key, value, secret: editing.secret }
      : { kind: "add" as const, key, value };
    save.mutate(edit, { onSuccess: onClose });
  };

  return (
    <Modal isOpen onClose={onClose} title={editing ? "Edit Variable" : "Add Variable"} maxWidth="md">
      <form className="space-y-3" onSubmit={submit}>
        <label className="block text-sm">
          <span className="mb-1 block font-medium text-gray-700">Key</span>
          <Input
            aria-label="Key"
            className="font-mono"
            value={key}
            disabled={editing !== null}
            placeholder="API_TOKEN"
            onChange={(e) => setKey(e.target.value)}
          />
        </label>
        <label className="block text-sm">
          <span className="mb-1 block font-medium text-gray-700">Value</span>
          <div className="flex items-center gap-1">
            <Input
              aria-label="Value"
              className="font-mono"
              type={secret && !showValue ? "password" : "text"}
              value={value}
              onChange={(e) => setValue(e.target.value)}
            />
            {secret && (
              <IconButton
                label={showValue ? "Hide value" : "Show value"}
                icon={showValue ? EyeOff : Eye}
                className="rounded p-2 text-gray-500 hover:bg-gray-100"
                onClick={() => setShowValue((shown) => !shown)}
              />
            )}
          </div>
        </label>
        {save.isError && (
          <div role="alert" className="flex items-start gap-2 rounded-md bg-red-50 px-3 py-2 text-xs text-red-700">
            <AlertCircle className="mt-px h-4 w-4 shrink-0" />
            <span className="break-words">{failureText(save.error)}</span>
          </div>
        )}
        <div className="flex justify-end gap-2 pt-1">
          <Button variant="outline" size="sm" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" size="sm" disabled={save.isPending || (!editing && key === "")}>
            {save.isPending && <Spinner />}
            {editing ? "Save" : "Add"}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
