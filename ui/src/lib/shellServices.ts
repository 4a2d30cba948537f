import { Channel, invoke, listen } from "./bridge";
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

// The application's version as the shell reports it.
export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

// The updater: a newer version with the handle to install it, or null.
export function checkForUpdate<T>(): Promise<T | null> {
  return invoke<T | null>("plugin:updater|check");
}

export async function downloadAndInstallUpdate<E>(rid: number, onEvent: (event: E) => void): Promise<void> {
  const channel = new Channel<E>(onEvent);
  try {
    await invoke("plugin:updater|download_and_install", { rid, onEvent: channel });
  } finally {
    channel.close();
  }
}

export function restartApp(): Promise<unknown> {
  return invoke("plugin:process|restart");
}

// Several files picked in the open dialog; empty when cancelled.
export async function chooseFiles(title: string): Promise<string[]> {
  const picked = await invoke<string | string[] | null>("plugin:dialog|open", {
    options: { directory: false, multiple: true, title },
  });
  if (picked === null) return [];
  return Array.isArray(picked) ? picked : [picked];
}

// A destination picked in the save dialog, or null when cancelled.
export function chooseSavePath(defaultPath: string): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options: { defaultPath } });
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

// One level of a folder the user picked.
export function readDir(path: string): Promise<DirEntry[]> {
  return invoke<DirEntry[]>("plugin:fs|read_dir", { path });
}
