import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  clearLogs,
  clearTraces,
  disableProfiling,
  enableProfiling,
  getLogs,
  getProfilingStatus,
  getTraceStats,
  getTraces,
} from "../../lib/commands";
import type { LogsResult, RequestLog, TraceStats, TracesResult } from "../../lib/observabilityTypes";
import { pollWhileLive, queryKeys } from "../../lib/queryKeys";

export const REFRESH_MS = 3000;
const REQUEST_LIMIT = 50;

export interface ProfilerData {
  requests: RequestLog[];
  stats: TraceStats | null;
}

const EMPTY: ProfilerData = { requests: [], stats: null };

function logged<T>(message: string) {
  return (error: unknown): T => {
    console.error(message, error);
    throw error;
  };
}

// The switch as the worker holds it, read on every opening.
export function useProfilingStatus(projectPath: string, live: boolean) {
  return useQuery({
    queryKey: queryKeys.profilingStatus(projectPath),
    queryFn: () => getProfilingStatus(projectPath).catch(logged<boolean>("Failed to fetch profiling status:")),
    enabled: live,
    staleTime: 0,
    gcTime: 0,
    retry: false,
  });
}

export function useProfilerData(projectPath: string, live: boolean, profiling: boolean) {
  return useQuery({
    queryKey: queryKeys.profilerData(projectPath),
    queryFn: () =>
      Promise.all([getLogs<LogsResult>(projectPath, { limit: REQUEST_LIMIT }), getTraceStats<TraceStats>(projectPath)])
        .then(([logs, stats]): ProfilerData => ({ requests: logs.logs, stats }))
        .catch(logged<ProfilerData>("Failed to fetch profiler data:")),
    ...pollWhileLive(live && profiling, REFRESH_MS, projectPath),
  });
}

// `version` changes with every refresh of the list, so the timeline of the
// selected request is loaded anew each time.
export function useRequestTraces(projectPath: string, requestId: string | undefined, version: number) {
  return useQuery({
    queryKey: [...queryKeys.requestTraces(projectPath, requestId ?? ""), version],
    queryFn: () =>
      getTraces<TracesResult>(projectPath, requestId ?? "")
        .then((result) => result.traces)
        .catch((error: unknown) => {
          console.error("Failed to fetch traces:", error);
          return [];
        }),
    enabled: requestId !== undefined && requestId !== "",
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
  });
}

export function useProfilerActions(projectPath: string, onEmptied: () => void) {
  const queryClient = useQueryClient();
  const empty = () => {
    queryClient.setQueryData(queryKeys.profilerData(projectPath), EMPTY);
    onEmptied();
  };
  const toggle = useMutation({
    mutationFn: async (profiling: boolean) => {
      if (profiling) await disableProfiling(projectPath);
      else await enableProfiling(projectPath);
      return !profiling;
    },
    onSuccess: (profiling) => {
      if (!profiling) empty();
      queryClient.setQueryData(queryKeys.profilingStatus(projectPath), profiling);
    },
    onError: (error) => console.error("Failed to toggle profiling:", error),
  });
  const clear = useMutation({
    mutationFn: () => Promise.all([clearTraces(projectPath), clearLogs(projectPath)]),
    onSuccess: empty,
    onError: (error) => console.error("Failed to clear profiler data:", error),
  });
  return { toggle, clear };
}
