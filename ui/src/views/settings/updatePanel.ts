// The settings panel's update state machine, apart from React and the bridge:
// a reducer for the state and the flows that drive it through a port.

export type UpdateStatus = "idle" | "checking" | "up-to-date" | "available" | "downloading" | "ready" | "error";

// What the updater's check answers when it finds a newer version.
export interface FoundUpdate {
  rid: number;
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
  rawJson?: unknown;
}

export interface DownloadEvent {
  event: "Started" | "Progress" | "Finished";
  data?: { contentLength?: number; chunkLength?: number };
}

export interface PanelState {
  updateStatus: UpdateStatus;
  errorMessage: string;
  newVersion: string;
  downloadProgress: number;
  pendingUpdate: FoundUpdate | null;
}

export const initialPanelState: PanelState = {
  updateStatus: "idle",
  errorMessage: "",
  newVersion: "",
  downloadProgress: 0,
  pendingUpdate: null,
};

export type PanelAction =
  | { type: "checking" }
  | { type: "found"; update: FoundUpdate }
  | { type: "up-to-date" }
  | { type: "idle" }
  | { type: "failed"; message: string }
  | { type: "downloading" }
  | { type: "progress"; percent: number }
  | { type: "ready" };

export function panelReducer(state: PanelState, action: PanelAction): PanelState {
  switch (action.type) {
    case "checking":
      return { ...state, updateStatus: "checking", errorMessage: "" };
    case "found":
      return { ...state, updateStatus: "available", pendingUpdate: action.update, newVersion: action.update.version };
    case "up-to-date":
      return { ...state, updateStatus: "up-to-date" };
    case "idle":
      return { ...state, updateStatus: "idle" };
    case "failed":
      return { ...state, updateStatus: "error", errorMessage: action.message };
    case "downloading":
      return { ...state, updateStatus: "downloading", downloadProgress: 0 };
    case "progress":
      return { ...state, downloadProgress: action.percent };
    case "ready":
      return { ...state, updateStatus: "ready" };
  }
}

// What a build without an update endpoint answers to a check.
export const NO_ENDPOINT = "no update endpoint is configured in this build";
export const UP_TO_DATE_MS = 3000;

const lookLikeNothingFound = ["404", "Not Found", "network", "fetch"];

// A failed check: an error raised in the page gives its message, a text from
// the updater the fixed text, except the build's missing endpoint, which is
// named as such. A failed request counts as finding nothing.
export function checkFailure(failure: unknown): { nothingFound: true } | { nothingFound: false; message: string } {
  if (typeof failure === "string" && failure.includes(NO_ENDPOINT)) return { nothingFound: false, message: NO_ENDPOINT };
  const message = failure instanceof Error ? failure.message : "Failed to check for updates";
  if (lookLikeNothingFound.some((marker) => message.includes(marker))) return { nothingFound: true };
  return { nothingFound: false, message };
}

// A failed download or install keeps the updater's own reason (a refused
// signature says so), else the fixed text.
export function downloadFailure(failure: unknown): string {
  if (failure instanceof Error && failure.message) return failure.message;
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  return "Failed to download update";
}

// Percent done from the download events; null when an event changes nothing shown.
export class DownloadMeter {
  private total = 0;
  private received = 0;

  percentAfter(event: DownloadEvent): number | null {
    if (event.event === "Started") {
      this.total = event.data?.contentLength ?? 0;
      return null;
    }
    if (event.event !== "Progress") return null;
    this.received += event.data?.chunkLength ?? 0;
    if (this.total <= 0) return null;
    return Math.round((this.received / this.total) * 100);
  }
}

// The window shell's services the panel drives.
export interface UpdaterPort {
  check(): Promise<FoundUpdate | null>;
  downloadAndInstall(update: FoundUpdate, onEvent: (event: DownloadEvent) => void): Promise<void>;
  stopAllServers(): Promise<unknown>;
  restart(): Promise<unknown>;
  reload(): void;
  later(run: () => void, ms: number): void;
}

type Dispatch = (action: PanelAction) => void;

function showUpToDate(port: UpdaterPort, dispatch: Dispatch) {
  dispatch({ type: "up-to-date" });
  port.later(() => dispatch({ type: "idle" }), UP_TO_DATE_MS);
}

export async function runCheck(port: UpdaterPort, dispatch: Dispatch): Promise<void> {
  dispatch({ type: "checking" });
  try {
    const update = await port.check();
    if (update) dispatch({ type: "found", update });
    else showUpToDate(port, dispatch);
  } catch (failure) {
    const outcome = checkFailure(failure);
    if (outcome.nothingFound) showUpToDate(port, dispatch);
    else dispatch({ type: "failed", message: outcome.message });
  }
}

export async function runInstall(port: UpdaterPort, pending: FoundUpdate | null, dispatch: Dispatch): Promise<void> {
  dispatch({ type: "downloading" });
  try {
    const update = pending ?? (await port.check());
    if (!update) {
      dispatch({ type: "failed", message: "No update available" });
      return;
    }
    const meter = new DownloadMeter();
    await port.downloadAndInstall(update, (event) => {
      if (event.event === "Finished") {
        dispatch({ type: "ready" });
        return;
      }
      const percent = meter.percentAfter(event);
      if (percent !== null) dispatch({ type: "progress", percent });
    });
    await port.stopAllServers();
    await port.restart();
  } catch (failure) {
    dispatch({ type: "failed", message: downloadFailure(failure) });
  }
}

// The App section's restart: a failure reloads the page instead.
export async function runRestart(port: UpdaterPort): Promise<void> {
  try {
    await port.stopAllServers();
    await port.restart();
  } catch {
    port.reload();
  }
}
