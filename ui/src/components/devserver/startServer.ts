import {
  getProjectExtraArgs,
  getWranglerConsoleLogs,
  getWranglerStatus,
  killAndStartWrangler,
  startWrangler,
} from "../../lib/commands";
import { failureText } from "../../lib/errors";
import type { ConsoleLog, PortConflictInfo, ServerMode, WranglerStatus } from "../../lib/types";
import { afterFailedRestart, startFailedRecord } from "./records";

export type StartOutcome =
  | { kind: "started"; status: WranglerStatus }
  | { kind: "conflict"; conflict: PortConflictInfo }
  | { kind: "failed"; error: string };

// The stored extra arguments, or none when there are none or they cannot be read.
export async function storedExtraArgs(projectPath: string): Promise<string | undefined> {
  try {
    const stored = await getProjectExtraArgs(projectPath);
    return stored ? stored : undefined;
  } catch {
    return undefined;
  }
}

export async function startDevServer(projectPath: string, mode: ServerMode): Promise<StartOutcome> {
  // Connect mode attaches to a server the user runs; extra arguments do not apply.
  const extraArgs = mode === "managed" ? await storedExtraArgs(projectPath) : undefined;
  try {
    const result = await startWrangler({ projectPath, mode, forcePort: true, extraArgs });
    if (result.portConflict) return { kind: "conflict", conflict: result.portConflict };
    return { kind: "started", status: result.status };
  } catch (error) {
    console.error("Failed to start wrangler:", error);
    return { kind: "failed", error: failureText(error) };
  }
}

// The newest 50 console lines of a failed start; none when they cannot be read.
export async function startFailureOutput(projectPath: string): Promise<ConsoleLog[]> {
  try {
    return (await getWranglerConsoleLogs(projectPath, 50)).logs;
  } catch {
    return [];
  }
}

// The status to record after a failed restart: the restart stopped the
// server first, so the backend is asked what runs now.
export async function failedRestartStatus(projectPath: string, mode: ServerMode, error: string): Promise<WranglerStatus> {
  try {
    return afterFailedRestart(await getWranglerStatus(projectPath), mode, error);
  } catch {
    return startFailedRecord(mode, error);
  }
}

export type ResolveOutcome = { ok: true; port: number } | { ok: false; message: string };

export const KILL_ATTEMPTS = 3;
export const KILL_RETRY_MS = 1500;

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function killAndStart(
  projectPath: string,
  conflict: PortConflictInfo,
  mode: ServerMode,
  wait: (ms: number) => Promise<void> = pause,
): Promise<ResolveOutcome> {
  for (let attempt = 1; ; attempt += 1) {
    const last = attempt === KILL_ATTEMPTS;
    try {
      const result = await killAndStartWrangler({ projectPath, pid: conflict.pid, mode });
      if (!result.portConflict) {
        const port = result.status.port;
        return port !== null && port !== undefined
          ? { ok: true, port }
          : { ok: false, message: "Failed to start wrangler" };
      }
      if (last) {
        return { ok: false, message: "Port still in use. Please try again or use an alternative port." };
      }
    } catch (error) {
      if (last) return { ok: false, message: failureText(error) };
    }
    await wait(KILL_RETRY_MS);
  }
}

export async function startOnAlternativePort(projectPath: string, mode: ServerMode): Promise<ResolveOutcome> {
  const extraArgs = mode === "managed" ? await storedExtraArgs(projectPath) : undefined;
  try {
    const result = await startWrangler({ projectPath, mode, forcePort: false, extraArgs });
    if (result.portConflict) return { ok: false, message: "No available ports found" };
    const port = result.status.port;
    return port !== null && port !== undefined
      ? { ok: true, port }
      : { ok: false, message: "Failed to start wrangler" };
  } catch (error) {
    return { ok: false, message: failureText(error) };
  }
}
