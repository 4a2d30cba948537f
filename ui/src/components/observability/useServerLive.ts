import { isUsable } from "../devserver/records";
import { selectActiveStatus, useProjectStore } from "../../stores/projectStore";

// Whether the active project's dev server is running and answered ready.
export function useServerLive(): boolean {
  return isUsable(useProjectStore(selectActiveStatus));
}
