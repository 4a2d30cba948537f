import type { ServerMode, WranglerStatus } from "../../lib/types";

// Status records the controls write themselves.

const base = {
  running: false,
  port: null,
  pid: null,
  ready: false,
  external: false,
  error: null,
  ip: null,
  local_protocol: null,
};

export const stoppedRecord = (): WranglerStatus => ({ ...base, mode: "managed" });

export const startFailedRecord = (mode: ServerMode, error: string): WranglerStatus => ({
  ...base,
  mode,
  error,
});

export const conflictStartRecord = (port: number, mode: string): WranglerStatus => ({
  ...base,
  running: true,
  ready: true,
  port,
  mode,
});

// A start that failed leaves its error on the record until the next start;
// a later not-running answer, which carries none, does not wipe it.
export const keepStartError = (previous: WranglerStatus | undefined, next: WranglerStatus): WranglerStatus =>
  !next.running && !next.error && previous && !previous.running && previous.error ? previous : next;

// What a failed restart leaves: the backend's status when a server still
// runs, else the start-failed record in the mode the server ran in.
export const afterFailedRestart = (backend: WranglerStatus, mode: ServerMode, error: string): WranglerStatus =>
  backend.running ? backend : startFailedRecord(mode, error);

export const isUsable = (status: WranglerStatus | undefined): boolean =>
  status?.running === true && status.ready === true;

export const isConnectMode = (status: WranglerStatus | undefined): boolean =>
  status?.mode === "connect";

export type StatusLabel = "Config Missing" | "Error" | "Connected" | "Running" | "Starting" | "Stopped";

export function statusLabel(status: WranglerStatus | undefined, configMissing: boolean): StatusLabel {
  if (configMissing) return "Config Missing";
  if (status?.error) return "Error";
  if (status?.running && status.ready) return status.mode === "connect" ? "Connected" : "Running";
  if (status?.running) return "Starting";
  return "Stopped";
}
