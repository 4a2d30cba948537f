import { useEffect, useState } from "react";
import { getWranglerConfigContent } from "../../lib/commands";
import { failureText } from "../../lib/errors";
import { Modal } from "../ui/Modal";
import { Spinner } from "../ui/Spinner";
import { ConfigEditor } from "./ConfigEditor";

export function configErrorText(error: string, projectPath: string): string {
  return ["# Error loading config", `# ${error}`, `# Path: ${projectPath}`].join("\n");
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
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    if (!isOpen) return;
    let live = true;
    setText(null);
    getWranglerConfigContent(projectPath)
      .then((content) => live && setText(content))
      .catch((error: unknown) => {
        console.error("Failed to load config:", error);
        if (live) setText(configErrorText(failureText(error), projectPath));
      });
    return () => {
      live = false;
    };
  }, [isOpen, projectPath]);
  return (
    <Modal isOpen={isOpen} onClose={onClose} title="wrangler.toml" maxWidth="xl">
      {text === null ? (
        <div className="flex h-[400px] items-center justify-center">
          <Spinner className="h-6 w-6" />
        </div>
      ) : (
        <ConfigEditor text={text} />
      )}
    </Modal>
  );
}
