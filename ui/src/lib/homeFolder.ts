import { invoke } from "./bridge";
import { HOME_DIRECTORY } from "./bridge/browserFallbacks";

// $HOME as the shell knows it; null when it cannot say.
export function homeFolder(): Promise<string | null> {
  return invoke<string>("plugin:path|resolve_directory", { directory: HOME_DIRECTORY }).then(
    (path) => (typeof path === "string" && path.startsWith("/") ? path.replace(/\/+$/, "") : null),
    () => null,
  );
}

// Shows a path under the home folder as "~/...". Without a known home, the
// usual Linux home locations stand in.
export function tildePath(path: string, homePath: string | null): string {
  if (homePath && homePath !== "/" && (path === homePath || path.startsWith(`${homePath}/`))) {
    return `~${path.slice(homePath.length)}`;
  }
  if (homePath) return path;
  return path.replace(/^\/home\/[^/]+(?=\/|$)/, "~").replace(/^\/root(?=\/|$)/, "~");
}
