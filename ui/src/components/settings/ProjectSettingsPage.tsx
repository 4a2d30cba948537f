import { useProjectStore, selectActiveProject } from "../../stores/projectStore";
import { NoProjectNotice } from "../ui/NoProjectNotice";
import { ProjectSettingsPanel } from "./ProjectSettingsPanel";

export function ProjectSettingsPage() {
  const project = useProjectStore(selectActiveProject);
  if (!project) return <NoProjectNotice phrase="view project settings" />;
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
