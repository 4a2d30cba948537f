import { useEffect } from "react";
import { useProjectStore } from "../../stores/projectStore";
import { shortcutFor } from "./shortcuts";

export function useShellShortcuts(openPicker: () => void) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = shortcutFor(event);
      if (!action) return;
      event.preventDefault();
      const store = useProjectStore.getState();
      switch (action) {
        case "openPicker":
          openPicker();
          break;
        case "newTab":
          store.openHomeTab();
          break;
        case "closeTab":
          if (store.activeProjectId !== null) store.requestCloseTab(store.activeProjectId);
          break;
        case "nextTab":
          store.switchToNextTab();
          break;
        case "prevTab":
          store.switchToPrevTab();
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [openPicker]);
}
