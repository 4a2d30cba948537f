import type { ProjectInfo } from "../types";
import { call } from "./call";

export const scanProjects = (directory: string) =>
  call<ProjectInfo[]>("scan_projects", { directory });

export const addProject = (path: string) => call<ProjectInfo>("add_project", { path });

export const removeProject = (id: string) => call<null>("remove_project", { id });

export const getRecentProjects = () => call<ProjectInfo[]>("get_recent_projects");

export const getWranglerConfigContent = (projectPath: string) =>
  call<string>("get_wrangler_config_content", { projectPath });

export const getProjectExtraArgs = (projectPath: string) =>
  call<string | null>("get_project_extra_args", { projectPath });

export const setProjectExtraArgs = (projectPath: string, extraArgs: string) =>
  call<null>("set_project_extra_args", { projectPath, extraArgs });

export const watchProjectConfig = (projectPath: string) =>
  call<null>("watch_project_config", { projectPath });
