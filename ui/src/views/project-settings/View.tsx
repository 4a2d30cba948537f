import type { ViewProps } from "../types";
import { ProjectSettingsPanel } from "./ProjectSettingsPanel";

export default function ProjectSettingsView({ project }: ViewProps) {
  return (
    <div className="flex h-full flex-col">
      <header className="border-b border-gray-200 px-6 py-3 text-sm font-semibold">Project Settings</header>
      <div className="overflow-auto p-6">
        <div className="max-w-[512px]">
          <ProjectSettingsPanel key={project.path} projectPath={project.path} />
        </div>
      </div>
    </div>
  );
}
