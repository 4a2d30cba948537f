import { FolderOpen } from "lucide-react";

export function NoProjectNotice({ phrase }: { phrase: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center">
      <FolderOpen className="h-10 w-10 text-gray-400" />
      <h3 className="text-lg font-semibold">No Project Selected</h3>
      <p className="text-sm text-gray-500">Select a project from the sidebar to {phrase}</p>
    </div>
  );
}
