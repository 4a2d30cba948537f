import { invoke, listen } from "./bridge";
import type { Event, UnlistenFn } from "./bridge";

// The window shell's own services, by their plugin command names.

export async function chooseFolder(title: string): Promise<string | null> {
  const picked = await invoke<string | string[] | null>("plugin:dialog|open", {
    options: { directory: true, multiple: false, title },
  });
  if (Array.isArray(picked)) return picked[0] ?? null;
  return picked;
}

export function setWindowTitle(title: string): Promise<unknown> {
  return invoke("plugin:window|set_title", { label: "main", title });
}

// Opens an address with the system's default handler (the system browser).
export function openExternal(url: string): Promise<unknown> {
  return invoke("plugin:shell|open", { path: url });
}

export function listenToEvent<T>(name: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  return listen<T>(name, (event: Event<T>) => handler(event.payload));
}

// Asks where to save and writes the text there; null when the user cancels.
export async function saveTextFile(
  defaultPath: string,
  filterName: string,
  extension: string,
  contents: string,
): Promise<string | null> {
  const path = await invoke<string | null>("plugin:dialog|save", {
    options: { defaultPath, filters: [{ name: filterName, extensions: [extension] }] },
  });
  if (path === null) return null;
  await invoke("plugin:fs|write_text_file", { path, contents });
  return path;
}
