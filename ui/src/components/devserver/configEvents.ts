import type { ConfigChangedPayload } from "../../lib/types";

export const CONFIG_EVENT_GAP_MS = 1000;

// Decides whether a configuration-change event concerns the active project
// and is far enough from the last one that got through.
export function acceptConfigEvent(
  payload: ConfigChangedPayload,
  activePath: string | null,
  lastAcceptedMs: number | null,
  nowMs: number,
): boolean {
  if (activePath === null || payload.projectPath !== activePath) return false;
  return lastAcceptedMs === null || nowMs - lastAcceptedMs >= CONFIG_EVENT_GAP_MS;
}
