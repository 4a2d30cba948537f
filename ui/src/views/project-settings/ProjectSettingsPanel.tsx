import { Check, Folder, HardDrive, Package } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { ReactNode } from "react";
import { Badge } from "../../components/ui/Badge";
import { Button } from "../../components/ui/Button";
import { Input } from "../../components/ui/Input";
import { Spinner } from "../../components/ui/Spinner";
import { customStateDirectory } from "./extraArgs";
import { useSaveExtraArgs, useStateDirectory, useStoredExtraArgs, useWranglerVersion } from "./useProjectSettings";

function InfoRow({ icon, label, children }: { icon: ReactNode; label: ReactNode; children: ReactNode }) {
  return (
    <div className="flex gap-3 py-2">
      <div className="mt-0.5 text-gray-400">{icon}</div>
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2 text-xs font-medium text-gray-500">{label}</div>
        <div className="mt-0.5 break-all font-mono text-sm">{children}</div>
      </div>
    </div>
  );
}

// Mounted once per opening of the page or dialog, so each opening loads afresh.
export function ProjectSettingsPanel({ projectPath }: { projectPath: string }) {
  const stateDir = useStateDirectory(projectPath);
  const stored = useStoredExtraArgs(projectPath);
  const version = useWranglerVersion(projectPath);
  // The form starts over once the stored arguments arrive, taking them as its text.
  return (
    <PanelBody
      key={stored.data !== undefined ? "loaded" : "loading"}
      projectPath={projectPath}
      stateDir={stateDir.data}
      extraArgs={stored.data}
      version={version}
    />
  );
}

function PanelBody({
  projectPath,
  stateDir,
  extraArgs,
  version,
}: {
  projectPath: string;
  stateDir: string | undefined;
  extraArgs: string | undefined;
  version: string | null;
}) {
  const [argumentText, setArgumentText] = useState(extraArgs ?? "");
  const [savedText, setSavedText] = useState(extraArgs ?? "");
  const [justSaved, setJustSaved] = useState(false);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const saving = useSaveExtraArgs(projectPath, (text) => {
    setSavedText(text);
    setJustSaved(true);
    if (savedTimer.current) clearTimeout(savedTimer.current);
    savedTimer.current = setTimeout(() => setJustSaved(false), 2000);
  });

  useEffect(
    () => () => {
      if (savedTimer.current) clearTimeout(savedTimer.current);
    },
    [],
  );

  const custom = customStateDirectory(savedText, projectPath);
  return (
    <div className="flex flex-col gap-4">
      <section className="rounded-lg border border-gray-200 p-4">
        <h3 className="mb-1 text-sm font-semibold">Project Info</h3>
        <InfoRow icon={<Folder className="h-4 w-4" />} label="Project path">
          {projectPath}
        </InfoRow>
        <InfoRow icon={<Package className="h-4 w-4" />} label="Wrangler version">
          {version !== null ? `v${version}` : "Not detected"}
        </InfoRow>
        <InfoRow
          icon={<HardDrive className="h-4 w-4" />}
          label={
            <>
              State directory
              {custom !== null && <Badge variant="success">Custom</Badge>}
            </>
          }
        >
          {custom === null && stateDir === undefined ? (
            <span className="flex items-center gap-2 font-sans text-gray-500">
              <Spinner className="h-3.5 w-3.5" /> Loading...
            </span>
          ) : (
            (custom ?? stateDir)
          )}
        </InfoRow>
      </section>
      <section className="rounded-lg border border-gray-200 p-4">
        <h3 className="mb-3 text-sm font-semibold">Dev Server</h3>
        <label className="block text-sm font-medium" htmlFor="extra-args">
          Extra arguments
        </label>
        <p className="mb-2 text-xs text-gray-500">Additional flags to pass to wrangler dev in managed mode.</p>
        <Input
          id="extra-args"
          className="font-mono"
          placeholder="e.g. --persist-to ./data --port 8788"
          value={argumentText}
          onChange={(event) => setArgumentText(event.target.value)}
        />
        <div className="mt-2 flex items-center justify-between gap-2">
          <span className="text-xs text-gray-500">Changes apply on next server start</span>
          <div className="flex items-center gap-2">
            {justSaved && (
              <span className="flex items-center gap-1 text-xs text-green-600">
                <Check className="h-3.5 w-3.5" /> Saved
              </span>
            )}
            <Button
              variant="outline"
              size="sm"
              disabled={argumentText === savedText || saving.isPending}
              onClick={() => saving.mutate(argumentText)}
            >
              {saving.isPending ? <Spinner className="h-3.5 w-3.5" /> : "Save"}
            </Button>
          </div>
        </div>
      </section>
    </div>
  );
}
