// A sidebar entry is lit on its own path and below it; the dashboard only on "/".
export function isEntryActive(entryPath: string, currentPath: string): boolean {
  return entryPath === "/" ? currentPath === "/" : currentPath.startsWith(entryPath);
}
