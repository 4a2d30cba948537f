import { FileCode, Play, RefreshCw, RotateCw, Settings, Square } from "lucide-react";
import { useState } from "react";
import { restartWrangler, stopWrangler } from "../../lib/commands";
import { failureText } from "../../lib/errors";
import { openExternal } from "../../lib/shellServices";
import type { ServerMode } from "../../lib/types";
import { selectActiveProject, useProjectStore } from "../../stores/projectStore";
import type { UiProject } from "../../stores/projectTypes";
import { useToast } from "../toast/toastContext";
import { Button } from "../ui/Button";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { Spinner } from "../ui/Spinner";
import { Tooltip } from "../ui/Tooltip";
import { ConfigViewerDialog } from "./ConfigViewerDialog";
import { ProjectSettingsDialog } from "./ProjectSettingsDialog";
import { ServerStartedModal } from "./ServerStartedModal";
import { StartFailureDialog } from "./StartFailureDialog";
import { ServerStartDialogs } from "./ServerStartDialogs";
import { StartErrorLine, StatusIndicator } from "./StatusIndicator";
import { statusLabel, stoppedRecord } from "./records";
import { failedRestartStatus, startFailureOutput } from "./startServer";
import type { ConsoleLog } from "../../lib/types";
import { useConfigWatcher } from "./useConfigWatcher";
import { useServerStart } from "./useServerStart";
import { useStatusOnActivation, useStatusPolling } from "./useStatusPolling";

// In a narrow window the lesser buttons keep their icon (and their name for
// assistive technology), so the project's name keeps room.
const narrowHidden = "max-[1080px]:sr-only";

export function DevServerBar() {
  const project = useProjectStore(selectActiveProject);
  if (!project) return null;
  return <ProjectServerBar key={project.id} project={project} />;
}

type Confirm = "restart" | "stop" | null;

function ProjectServerBar({ project }: { project: UiProject }) {
  const projectPath = project.path;
  const status = useProjectStore((s) => s.wranglerStatuses[projectPath]);
  const updateStatus = useProjectStore((s) => s.updateWranglerStatus);
  const refreshActiveProject = useProjectStore((s) => s.refreshActiveProject);
  const { showToast } = useToast();
  const [failure, setFailure] = useState<{ error: string; logs: ConsoleLog[] } | null>(null);
  const server = useServerStart(projectPath, async (error) => {
    const logs = await startFailureOutput(projectPath);
    if (logs.length > 0) setFailure({ error, logs });
    else showToast("error", `Failed to start dev server: ${error}`);
  });
  const [actionBusy, setActionBusy] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [configOpen, setConfigOpen] = useState(false);
  const watcher = useConfigWatcher();
  const [changeBusy, setChangeBusy] = useState(false);

  useStatusOnActivation(projectPath);
  useStatusPolling(projectPath, status?.running === true, status?.ready === true);

  const busy = server.busy || actionBusy;
  const label = statusLabel(status, project.configMissing);
  const previousMode: ServerMode = status?.mode === "connect" ? "connect" : "managed";

  const refresh = async () => {
    setRefreshing(true);
    const outcome = await refreshActiveProject();
    setRefreshing(false);
    if (outcome.ok) showToast("success", "Project config refreshed");
    else showToast("error", `Failed to refresh: ${outcome.error}`);
  };

  // Restart, from the bar or the configuration-change prompt. A failed one
  // has stopped the server, so the bar records what the backend says runs.
  const restart = async (successText: (port: number | null) => string) => {
    let result;
    try {
      result = await restartWrangler(projectPath);
    } catch (error) {
      updateStatus(projectPath, await failedRestartStatus(projectPath, previousMode, failureText(error)));
      throw error;
    }
    if (result.portConflict) {
      server.showConflict(result.portConflict, previousMode);
      return;
    }
    updateStatus(projectPath, result.status);
    showToast("success", successText(result.status.port));
  };

  const restartFromBar = async () => {
    setActionBusy(true);
    try {
      await restart((port) => `Dev server restarted on port ${port ?? ""}`);
    } catch (error) {
      console.error("Failed to restart wrangler:", error);
      showToast("error", `Failed to restart dev server: ${failureText(error)}`);
    } finally {
      setActionBusy(false);
      setConfirm(null);
    }
  };

  const stop = async () => {
    setActionBusy(true);
    try {
      await stopWrangler(projectPath);
      updateStatus(projectPath, stoppedRecord());
      showToast("success", "Dev server stopped");
    } catch (error) {
      console.error("Failed to stop wrangler:", error);
      showToast("error", `Failed to stop dev server: ${failureText(error)}`);
    } finally {
      setActionBusy(false);
      setConfirm(null);
    }
  };

  const restartForChange = async () => {
    setChangeBusy(true);
    try {
      await refreshActiveProject();
      await restart(() => "Config refreshed and server restarted");
    } catch (error) {
      console.error("Failed to handle config change:", error);
      showToast("error", `Failed to restart: ${failureText(error)}`);
    } finally {
      setChangeBusy(false);
      watcher.clearPendingChange();
    }
  };

  const port = status?.port ?? null;
  const showLink = (label === "Running" || label === "Connected") && port !== null;

  return (
    <div className="flex h-11 shrink-0 items-center justify-between gap-3 border-b border-gray-200 bg-white px-4">
      <div className="flex min-w-0 flex-1 items-center gap-3">
        <span className="min-w-0 truncate text-sm font-semibold" title={project.name} data-testid="bar-project-name">
          {project.name}
        </span>
        <span className="h-4 w-px shrink-0 bg-gray-200" />
        <span className="shrink-0">
          <StatusIndicator label={label} />
        </span>
        {label === "Error" && status?.error && <StartErrorLine error={status.error} />}
        {showLink && (
          <button
            type="button"
            className="shrink-0 font-mono text-xs text-lavender-dark hover:underline"
            onClick={() =>
              openExternal(`http://localhost:${port}`).catch((error: unknown) =>
                console.error("Failed to open browser:", error),
              )
            }
          >
            localhost:{port}
          </button>
        )}
      </div>
      <div className="flex shrink-0 items-center gap-1.5">
        <Tooltip content="Project Settings" side="bottom">
          <Button variant="ghost" size="icon" aria-label="Project Settings" onClick={() => setSettingsOpen(true)}>
            <Settings className="h-4 w-4" />
          </Button>
        </Tooltip>
        {!project.configMissing && (
          <>
            <Tooltip content="wrangler.toml" side="bottom">
              <Button variant="ghost" size="sm" onClick={() => setConfigOpen(true)}>
                <FileCode className="h-3.5 w-3.5" /> <span className={narrowHidden}>wrangler.toml</span>
              </Button>
            </Tooltip>
            <Button
              variant="ghost"
              size="sm"
              title="Reload bindings from wrangler.toml"
              disabled={refreshing}
              onClick={() => void refresh()}
            >
              {refreshing ? <Spinner className="h-3.5 w-3.5" /> : <RefreshCw className="h-3.5 w-3.5" />}{" "}
              <span className={narrowHidden}>Refresh</span>
            </Button>
            {status?.running ? (
              <>
                <Button variant="outline" size="sm" title="Restart" disabled={busy} onClick={() => setConfirm("restart")}>
                  {busy ? <Spinner className="h-3.5 w-3.5" /> : <RotateCw className="h-3.5 w-3.5" />}{" "}
                  <span className={narrowHidden}>Restart</span>
                </Button>
                <Button variant="outline" size="sm" disabled={busy} onClick={() => setConfirm("stop")}>
                  {busy ? <Spinner className="h-3.5 w-3.5" /> : <Square className="h-3.5 w-3.5" />} Stop
                </Button>
              </>
            ) : (
              <Button
                size="sm"
                className="bg-green-700 hover:bg-green-800"
                disabled={busy}
                onClick={server.openDialog}
              >
                {busy ? <Spinner className="h-3.5 w-3.5" /> : <Play className="h-3.5 w-3.5" />} Start Server
              </Button>
            )}
          </>
        )}
      </div>

      <ServerStartDialogs server={server} projectPath={projectPath} />
      <StartFailureDialog
        isOpen={failure !== null}
        onClose={() => setFailure(null)}
        error={failure?.error ?? ""}
        logs={failure?.logs ?? []}
        onRetry={() => {
          setFailure(null);
          server.openDialog();
        }}
      />
      <ServerStartedModal />
      <ConfirmDialog
        isOpen={confirm === "restart"}
        onClose={() => {
          if (!actionBusy) setConfirm(null);
        }}
        onConfirm={() => void restartFromBar()}
        title="Restart Server?"
        description="This will stop the current dev server and start a new one. Any active connections will be interrupted."
        confirmText="Restart"
        cancelText="Cancel"
        variant="warning"
        loading={actionBusy}
      />
      <ConfirmDialog
        isOpen={confirm === "stop"}
        onClose={() => {
          if (!actionBusy) setConfirm(null);
        }}
        onConfirm={() => void stop()}
        title="Stop Server?"
        description="This will stop the dev server. Your worker will no longer be accessible locally until you start it again."
        confirmText="Stop Server"
        cancelText="Cancel"
        variant="danger"
        loading={actionBusy}
      />
      <ConfirmDialog
        isOpen={watcher.pendingChange !== null}
        onClose={() => {
          if (!changeBusy) watcher.clearPendingChange();
        }}
        onConfirm={() => void restartForChange()}
        title="Config File Changed"
        description="wrangler.toml has been modified. Would you like to refresh the config and restart the dev server to apply the changes?"
        confirmText="Restart Server"
        cancelText="Dismiss"
        variant="warning"
        loading={changeBusy}
      />
      <ProjectSettingsDialog isOpen={settingsOpen} onClose={() => setSettingsOpen(false)} />
      <ConfigViewerDialog isOpen={configOpen} onClose={() => setConfigOpen(false)} projectPath={projectPath} />
    </div>
  );
}
