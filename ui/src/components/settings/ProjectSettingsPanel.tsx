import { Check, Folder, HardDrive, Package } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { ReactNode } from "react";
import {
  getPersistPath,
  getProjectExtraArgs,
  getWranglerVersion,
  setProjectExtraArgs,
} from "../../lib/commands";
import { Badge } from "../ui/Badge";
import { Button } from "../ui/Button";
import { Input } from "../ui/Input";
import { Spinner } from "../ui/Spinner";
import { customStateDirectory } from "./extraArgs";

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

function useWranglerVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    getWranglerVersion()
      .then((text) => live && setVersion(text))
      .catch(() => live && setVersion(null));
    return () => {
      live = false;
    };
  }, []);
  return version;
}

// Mounted once per opening of the page or dialog, so each opening loads afresh.
export function ProjectSettingsPanel({ projectPath }: { projectPath: string }) {
  const version = useWranglerVersion();
  const [backendStateDir, setBackendStateDir] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [argumentText, setArgumentText] = useState("");
  const [savedText, setSavedText] = useState("");
  const [saving, setSaving] = useState(false);
  const [justSaved, setJustSaved] = useState(false);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let live = true;
    setLoading(true);
    Promise.all([getPersistPath(projectPath), getProjectExtraArgs(projectPath)])
      .then(([stateDir, stored]) => {
        if (!live) return;
        setBackendStateDir(stateDir);
        setArgumentText(stored ?? "");
        setSavedText(stored ?? "");
      })
      .catch((error: unknown) => {
        console.error("Failed to load settings:", error);
        if (live) setBackendStateDir(`${projectPath}/.wrangler/state`);
      })
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [projectPath]);

  useEffect(
    () => () => {
      if (savedTimer.current) clearTimeout(savedTimer.current);
    },
    [],
  );

  const save = async () => {
    setSaving(true);
    const text = argumentText;
    try {
      await setProjectExtraArgs(projectPath, text);
      setSavedText(text);
      setJustSaved(true);
      if (savedTimer.current) clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => setJustSaved(false), 2000);
    } catch (error) {
      console.error("Failed to save extra args:", error);
    } finally {
      setSaving(false);
    }
  };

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
          {loading ? (
            <span className="flex items-center gap-2 font-sans text-gray-500">
              <Spinner className="h-3.5 w-3.5" /> Loading...
            </span>
          ) : (
            (custom ?? backendStateDir ?? "")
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
              disabled={argumentText === savedText || saving}
              onClick={() => void save()}
            >
              {saving ? <Spinner className="h-3.5 w-3.5" /> : "Save"}
            </Button>
          </div>
        </div>
      </section>
    </div>
  );
}
