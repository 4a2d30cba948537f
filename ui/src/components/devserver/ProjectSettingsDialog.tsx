import { useProjectStore, selectActiveProject } from "../../stores/projectStore";
import { ProjectSettingsPanel } from "../../views/project-settings/ProjectSettingsPanel";
import { Modal } from "../ui/Modal";

export function ProjectSettingsDialog({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const project = useProjectStore(selectActiveProject);
  if (!project) return null;
  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Project Settings" maxWidth="md">
      <ProjectSettingsPanel key={project.path} projectPath={project.path} />
    </Modal>
  );
}
