import type { ConsoleLogsResult, StartResult, WranglerStatus } from "../types";
import { call } from "./call";

export interface StartWranglerArgs {
  projectPath: string;
  mode?: string;
  forcePort?: boolean;
  extraArgs?: string;
}

export const startWrangler = ({ projectPath, mode, forcePort, extraArgs }: StartWranglerArgs) =>
  call<StartResult>("start_wrangler", {
    projectPath,
    mode: mode ?? "managed",
    forcePort,
    extraArgs,
  });

export const stopWrangler = (projectPath: string) => call<null>("stop_wrangler", { projectPath });

export const restartWrangler = (projectPath: string) =>
  call<StartResult>("restart_wrangler", { projectPath });

export interface KillAndStartArgs {
  projectPath: string;
  pid?: number | null;
  mode?: string;
}

// Without a pid the backend kills whatever holds the port this start asks for.
export const killAndStartWrangler = ({ projectPath, pid, mode }: KillAndStartArgs) =>
  call<StartResult>("kill_and_start_wrangler", {
    projectPath,
    pid: pid ?? null,
    mode: mode ?? "managed",
  });

export const stopAllWrangler = () => call<null>("stop_all_wrangler");

export const getWranglerStatus = (projectPath: string) =>
  call<WranglerStatus>("get_wrangler_status", { projectPath });

// The wrangler a start of the project runs: its own, else the global one.
export const getWranglerVersion = (projectPath: string) => call<string>("get_wrangler_version", { projectPath });

export const getWranglerConsoleLogs = (projectPath: string, limit?: number) =>
  call<ConsoleLogsResult>("get_wrangler_console_logs", { projectPath, limit });

export const clearWranglerConsoleLogs = (projectPath: string) =>
  call<null>("clear_wrangler_console_logs", { projectPath });

export const getPersistPath = (projectPath: string) =>
  call<string>("get_persist_path", { projectPath });
