import { ArrowLeft, FolderOpen, FolderSearch, X } from "lucide-react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { addProject, removeProject, scanProjects } from "../../lib/commands";
import { getErrorMessage } from "../../lib/errors";
import { createLogger } from "../../lib/logger";
import { loadPerMount, queryKeys } from "../../lib/queryKeys";
import { chooseFolder } from "../../lib/shellServices";
import type { ProjectInfo } from "../../lib/types";
import { normalizeProject } from "../../stores/normalize";
import { loadRecentProjects, useProjectStore } from "../../stores/projectStore";
import type { UiProject } from "../../stores/projectTypes";
import { Button } from "../ui/Button";
import { IconButton } from "../ui/IconButton";
import { Spinner } from "../ui/Spinner";
import { ProjectRow } from "./ProjectRow";

const logger = createLogger("ProjectPicker");

type View = "main" | "scanning" | "scan-results";

export interface ProjectPickerProps {
  isOpen: boolean;
  onClose: () => void;
  onProjectSelect: (project: UiProject) => void;
  onCloseProject?: () => void;
  // Removes a project whose tab is active or whose server runs: its tab's
  // close request first, then the project.
  onRemoveOpenProject: (project: UiProject) => void;
  activeTabId: string | null;
}

export function ProjectPicker(props: ProjectPickerProps) {
  if (!props.isOpen) return null;
  return <PickerCard {...props} />;
}

function PickerCard({ onClose, onProjectSelect, onCloseProject, onRemoveOpenProject, activeTabId }: ProjectPickerProps) {
  const [view, setView] = useState<View>("main");
  const queryClient = useQueryClient();
  const { data: recent = [] } = useQuery({
    queryKey: queryKeys.recentProjects,
    queryFn: () =>
      loadRecentProjects().catch((failure: unknown) => {
          logger.error("Failed to load recent projects", failure);
          return [];
        }),
    ...loadPerMount,
  });
  const [results, setResults] = useState<ProjectInfo[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const storeRemove = useProjectStore((s) => s.removeProject);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const choose = (project: UiProject) => {
    onProjectSelect(project);
    onClose();
  };

  // The chosen folder, or null when none was chosen or the chooser failed.
  const pickFolder = (title: string) =>
    chooseFolder(title).catch((failure: unknown) => {
      setError(getErrorMessage(failure));
      return null;
    });

  const addAndChoose = async (path: string, addedText: string, failedText: string) => {
    setBusy(true);
    try {
      const project = normalizeProject(await addProject(path));
      logger.info(addedText, project.name);
      choose(project);
    } catch (failure) {
      setError(getErrorMessage(failure));
      logger.error(failedText, failure);
    } finally {
      setBusy(false);
    }
  };

  const open = async () => {
    const folder = await pickFolder("Select Cloudflare Worker Project");
    if (!folder) return;
    setError(null);
    await addAndChoose(folder, "Project added", "Failed to open folder");
  };

  const scan = async () => {
    const folder = await pickFolder("Select Directory to Scan for Worker Projects");
    if (!folder) return;
    setBusy(true);
    setView("scanning");
    setError(null);
    try {
      const found = await scanProjects(folder);
      setResults(found);
      setView("scan-results");
      logger.info("Scan completed", found.length);
    } catch (failure) {
      setError(getErrorMessage(failure));
      setView("main");
      logger.error("Failed to scan directory", failure);
    } finally {
      setBusy(false);
    }
  };

  const pickResult = (result: ProjectInfo) =>
    addAndChoose(result.path, "Project selected from scan", "Failed to select project");

  const remove = async (project: UiProject) => {
    if (project.id === activeTabId || useProjectStore.getState().wranglerStatuses[project.path]?.running) {
      onRemoveOpenProject(project);
      onClose();
      return;
    }
    try {
      await removeProject(project.id);
      queryClient.setQueryData<UiProject[]>(queryKeys.recentProjects, (list) => list?.filter((p) => p.id !== project.id));
      logger.info("Project removed", project.id);
      storeRemove(project.id);
    } catch (failure) {
      setError(getErrorMessage(failure));
      logger.error("Failed to remove project", failure);
    }
  };

  const title = view === "main" ? "Projects" : view === "scanning" ? "Scanning" : `${results.length} Found`;

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4" onClick={onClose}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="flex max-h-full w-full max-w-md flex-col rounded-xl border border-gray-200 bg-white shadow-xl"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="flex items-center gap-2 border-b border-gray-100 px-4 py-3">
          {view !== "main" && (
            <IconButton label="Back" icon={ArrowLeft} className="rounded p-1 hover:bg-gray-100" onClick={() => setView("main")} />
          )}
          <h2 className="flex-1 font-semibold">{title}</h2>
          <IconButton label="Close" icon={X} className="rounded p-1 text-gray-500 hover:bg-gray-100" onClick={onClose} />
        </div>
        <div className="flex min-h-0 flex-col gap-3 overflow-y-auto p-4">
          {error && (
            <div role="alert" className="whitespace-pre-wrap break-words rounded-md border border-red-200 bg-red-50 p-3 text-sm text-red-700">
              {error}
            </div>
          )}
          {view === "main" && (
            <>
              <div className="grid grid-cols-2 gap-2">
                <Button disabled={busy} onClick={() => void open()}>
                  {busy ? <Spinner /> : <FolderOpen className="h-4 w-4" />} Open
                </Button>
                <Button variant="outline" disabled={busy} onClick={() => void scan()}>
                  <FolderSearch className="h-4 w-4" /> Scan
                </Button>
              </div>
              {recent.length > 0 ? (
                <div className="flex flex-col gap-1">
                  <h3 className="text-xs font-semibold uppercase tracking-wide text-gray-500">Recent Projects</h3>
                  {recent.map((project) => (
                    <ProjectRow
                      key={project.id}
                      project={project}
                      current={project.id === activeTabId}
                      onSelect={() => choose(project)}
                      onRemove={() => void remove(project)}
                    />
                  ))}
                </div>
              ) : (
                <p className="py-4 text-center text-sm text-gray-500">No recent projects</p>
              )}
              {activeTabId !== null && onCloseProject && (
                <Button
                  variant="outline"
                  onClick={() => {
                    onCloseProject();
                    onClose();
                  }}
                >
                  Close Current Project
                </Button>
              )}
            </>
          )}
          {view === "scanning" && (
            <div className="flex flex-col items-center gap-2 py-8 text-sm text-gray-500">
              <Spinner className="h-6 w-6" />
              Scanning for projects...
            </div>
          )}
          {view === "scan-results" &&
            (results.length === 0 ? (
              <p className="py-4 text-center text-sm text-gray-500">No projects found</p>
            ) : (
              results.map((result) => (
                <button
                  key={result.path}
                  type="button"
                  disabled={busy}
                  className="rounded-md px-3 py-2 text-left hover:bg-gray-50 disabled:opacity-50"
                  onClick={() => void pickResult(result)}
                >
                  <div className="text-sm font-medium">{result.name}</div>
                  <div className="truncate font-mono text-xs text-gray-500">{result.path}</div>
                </button>
              ))
            ))}
        </div>
      </div>
    </div>
  );
}
