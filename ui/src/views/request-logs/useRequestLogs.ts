import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { clearLogs, getLogs, replayRequest } from "../../lib/commands";
import type { LogsResult, ReplayResponse, RequestLog } from "../../lib/observabilityTypes";
import { pollWhileLive, queryKeys } from "../../lib/queryKeys";
import { type Filters, logsArguments } from "./logs";

export const REFRESH_MS = 3000;

export function useRequestLogs(projectPath: string, live: boolean, filters: Filters) {
  const args = logsArguments(filters);
  return useQuery({
    queryKey: queryKeys.requestLogs(projectPath, args),
    queryFn: () =>
      getLogs<LogsResult>(projectPath, args)
        .then((result) => result.logs)
        .catch((error: unknown) => {
          console.error("Failed to fetch logs:", error);
          throw error;
        }),
    ...pollWhileLive(live, REFRESH_MS, projectPath),
  });
}

export function useClearLogs(projectPath: string, onCleared: () => void) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: () => clearLogs(projectPath),
    onSuccess: () => {
      queryClient.setQueriesData({ queryKey: queryKeys.requestLogs(projectPath) }, []);
      onCleared();
    },
    onError: (error) => console.error("Failed to clear logs:", error),
  });
}

export function useReplay(projectPath: string) {
  return useMutation({
    mutationFn: (log: RequestLog) =>
      replayRequest<ReplayResponse>(projectPath, {
        method: log.method,
        path: log.path,
        headers: log.requestHeaders,
        body: log.requestBody ?? null,
      }),
    onError: (error) => console.error("Failed to replay request:", error),
  });
}
