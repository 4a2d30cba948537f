import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useRef } from "react";
import { clearTraces, enableProfiling, getAllTraces } from "../../lib/commands";
import type { BindingTrace } from "../../lib/observabilityTypes";
import { pollWhileLive, queryKeys } from "../../lib/queryKeys";
import { aiCalls } from "./aiCalls";

export const REFRESH_MS = 3000;

// The AI calls while profiling is on. `firstRead` tells the read after
// opening or enabling from the timed ones that follow.
export function useAiCalls(projectPath: string, live: boolean, profiling: boolean) {
  const firstRead = useRef(true);
  const query = useQuery({
    queryKey: queryKeys.aiTraces(projectPath),
    queryFn: async (): Promise<BindingTrace[]> => {
      const first = firstRead.current;
      try {
        const calls = aiCalls(await getAllTraces<unknown>(projectPath));
        if (calls === null) throw new Error("The traces reply is not a list");
        return calls;
      } catch (error) {
        console.error(first ? "Failed to fetch AI traces:" : "Failed to soft refresh AI traces:", error);
        throw error;
      }
    },
    ...pollWhileLive(live && profiling, REFRESH_MS, projectPath),
  });
  return { query, firstRead };
}

export function useAiActions(projectPath: string, onCleared: () => void) {
  const queryClient = useQueryClient();
  const enable = useMutation({
    mutationFn: () => enableProfiling(projectPath),
    onSuccess: () => queryClient.setQueryData(queryKeys.profilingStatus(projectPath), true),
    onError: (error) => console.error("Failed to enable profiling:", error),
  });
  const clear = useMutation({
    mutationFn: () => clearTraces(projectPath),
    onSuccess: () => {
      queryClient.setQueryData(queryKeys.aiTraces(projectPath), []);
      onCleared();
    },
    onError: (error) => console.error("Failed to clear traces:", error),
  });
  return { enable, clear };
}
