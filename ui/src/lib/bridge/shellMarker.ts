// The native shell puts a marker key into WebKit's key queue behind the keys
// typed before a click, and holds the click until WebKit hands the marker
// back. No control may see it as a key; nothing may prevent its default
// either, or WebKit would not hand it back.
export const isShellMarker = (event: KeyboardEvent): boolean =>
  event.key === "Unidentified" && event.keyCode === 0;

export function hideShellMarkers(win: Window) {
  win.addEventListener(
    "keydown",
    (event) => {
      if (isShellMarker(event)) event.stopImmediatePropagation();
    },
    true,
  );
}
