import { useMutation, useQuery } from "@tanstack/react-query";
import { getPersistPath, getProjectExtraArgs, getWranglerVersion, setProjectExtraArgs } from "../../lib/commands";
import { loadPerMount, queryKeys } from "../../lib/queryKeys";

export interface StoredSettings {
  stateDir: string;
  extraArgs: string;
}

// The state directory and the saved arguments come together; when either
// fails, the default state directory stands in and no arguments are shown.
export function useStoredSettings(projectPath: string) {
  return useQuery({
    queryKey: queryKeys.projectSettings(projectPath),
    queryFn: async (): Promise<StoredSettings> => {
      try {
        const [stateDir, stored] = await Promise.all([getPersistPath(projectPath), getProjectExtraArgs(projectPath)]);
        return { stateDir, extraArgs: stored ?? "" };
      } catch (error) {
        console.error("Failed to load settings:", error);
        return { stateDir: `${projectPath}/.wrangler/state`, extraArgs: "" };
      }
    },
    ...loadPerMount,
  });
}

export function useWranglerVersion(): string | null {
  const { data } = useQuery({
    queryKey: queryKeys.wranglerVersion,
    queryFn: () => getWranglerVersion().catch(() => null),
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
