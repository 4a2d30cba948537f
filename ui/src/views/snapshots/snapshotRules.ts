// Pure rules of the Snapshots view.

export interface SnapshotInfo {
  name: string;
  createdAt: string;
  sizeBytes: number;
  path: string;
}

const UNITS = ["B", "KB", "MB", "GB", "TB"];

export function formatSnapshotSize(bytes: number): string {
  if (bytes === 0) return "0 B";
  const exponent = Math.min(UNITS.length - 1, Math.floor(Math.log(bytes) / Math.log(1024)));
  const value = Math.round((bytes / 1024 ** exponent) * 10) / 10;
  return `${value} ${UNITS[exponent]}`;
}

const createdFormat = new Intl.DateTimeFormat("en-US", {
  month: "short",
  day: "numeric",
  hour: "numeric",
  minute: "2-digit",
  hour12: true,
});

export function formatCreated(text: string): string {
  if (text === "") return "—";
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? "—" : createdFormat.format(date);
}

const plural = (count: number) => `${count} snapshot${count === 1 ? "" : "s"}`;

export const deletedAllText = (count: number): string => `Deleted ${plural(count)}`;

export const deleteAllQuestion = (count: number): string =>
  `Are you sure you want to delete all ${plural(count)}? This action cannot be undone.`;

// A failure's text for a toast: an error object's message, else the action's own text.
export const toastText = (failure: unknown, fixed: string): string =>
  failure instanceof Error ? failure.message : fixed;

export interface RestoreSteps {
  stop: () => Promise<void>;
  restore: () => Promise<void>;
  restart: () => Promise<void>;
  refresh: () => Promise<void>;
}

// Stops a live server, restores, restarts it, then refreshes; a failed step
// skips the ones after it, so a failed restore leaves the server stopped.
export async function runRestore(steps: RestoreSteps, wasLive: boolean): Promise<void> {
  if (wasLive) await steps.stop();
  await steps.restore();
  if (wasLive) await steps.restart();
  await steps.refresh();
}
