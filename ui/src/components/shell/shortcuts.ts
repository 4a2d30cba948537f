export type ShortcutAction = "openPicker" | "newTab" | "closeTab" | "nextTab" | "prevTab";

export interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

// Mod is Control on Linux. Next and previous match the physical bracket keys,
// since with Shift held most layouts report "}" and "{" as the key value.
export function shortcutFor(event: KeyLike): ShortcutAction | null {
  if (!event.ctrlKey) return null;
  if (event.shiftKey) {
    if (event.code === "BracketRight") return "nextTab";
    if (event.code === "BracketLeft") return "prevTab";
    return null;
  }
  switch (event.key) {
    case "o":
      return "openPicker";
    case "t":
      return "newTab";
    case "w":
      return "closeTab";
    default:
      return null;
  }
}
