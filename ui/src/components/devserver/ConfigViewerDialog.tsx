import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { getWranglerConfigContent } from "../../lib/commands";
import { failureText } from "../../lib/errors";
import { loadPerMount, queryKeys } from "../../lib/queryKeys";
import { listenToEvent } from "../../lib/shellServices";
import type { ConfigChangedPayload } from "../../lib/types";
import { Modal } from "../ui/Modal";
import { Spinner } from "../ui/Spinner";
import { ConfigEditor } from "./ConfigEditor";

export function configErrorText(error: string, projectPath: string): string {
  return ["# Error loading config", `# ${error}`, `# Path: ${projectPath}`].join("\n");
}

// Reads the file again whenever the watcher reports a change to it.
function useRereadOnChange(projectPath: string) {
  const queryClient = useQueryClient();
  useEffect(() => {
    let live = true;
    let stop: (() => void) | null = null;
    listenToEvent<ConfigChangedPayload>("wrangler-config-changed", (payload) => {
      if (payload.projectPath === projectPath) {
        void queryClient.invalidateQueries({ queryKey: queryKeys.wranglerConfig(projectPath) });
      }
    })
      .then((unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      })
      .catch((error: unknown) => console.error("Failed to listen for config changes:", error));
    return () => {
      live = false;
      stop?.();
    };
  }, [projectPath, queryClient]);
}

// Mounted while the dialog is open, so each opening reads the file afresh.
function ConfigText({ projectPath }: { projectPath: string }) {
  useRereadOnChange(projectPath);
  const { data: text } = useQuery({
    queryKey: queryKeys.wranglerConfig(projectPath),
    queryFn: () =>
      getWranglerConfigContent(projectPath).catch((error: unknown) => {
        console.error("Failed to load config:", error);
        return configErrorText(failureText(error), projectPath);
      }),
    ...loadPerMount,
  });
  if (text === undefined) {
    return (
      <div className="flex h-[400px] items-center justify-center">
        <Spinner className="h-6 w-6" />
      </div>
    );
  }
  return <ConfigEditor text={text} />;
}

export function ConfigViewerDialog({
  isOpen,
  onClose,
  projectPath,
}: {
  isOpen: boolean;
  onClose: () => void;
  projectPath: string;
}) {
  return (
    <Modal isOpen={isOpen} onClose={onClose} title="wrangler.toml" maxWidth="xl">
      <ConfigText projectPath={projectPath} />
    </Modal>
  );
}
