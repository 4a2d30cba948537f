import { useMutation, useQuery } from "@tanstack/react-query";
import { getPersistPath, getProjectExtraArgs, getWranglerVersion, setProjectExtraArgs } from "../../lib/commands";
import { loadPerMount, queryKeys } from "../../lib/queryKeys";

// The state directory and the saved arguments load independently, so a
// failure of one never hides the other: a failed directory falls back to the
// default folder, failed arguments to an empty field.
export function useStateDirectory(projectPath: string) {
  return useQuery({
    queryKey: queryKeys.persistPath(projectPath),
    queryFn: () =>
      getPersistPath(projectPath).catch((error: unknown) => {
        console.error("Failed to load settings:", error);
        return `${projectPath}/.wrangler/state`;
      }),
    ...loadPerMount,
  });
}

export function useStoredExtraArgs(projectPath: string) {
  return useQuery({
    queryKey: queryKeys.projectSettings(projectPath),
    queryFn: () =>
      getProjectExtraArgs(projectPath).then(
        (stored) => stored ?? "",
        (error: unknown) => {
          console.error("Failed to load settings:", error);
          return "";
        },
      ),
    ...loadPerMount,
  });
}

export function useWranglerVersion(projectPath: string): string | null {
  const { data } = useQuery({
    queryKey: queryKeys.wranglerVersion(projectPath),
    queryFn: () => getWranglerVersion(projectPath).catch(() => null),
    ...loadPerMount,
  });
  return data ?? null;
}

export function useSaveExtraArgs(projectPath: string, onSaved: (text: string) => void) {
  return useMutation({
    mutationFn: (text: string) => setProjectExtraArgs(projectPath, text),
    onSuccess: (_, text) => onSaved(text),
    onError: (error) => console.error("Failed to save extra args:", error),
  });
}
