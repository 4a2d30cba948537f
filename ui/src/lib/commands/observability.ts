import { call } from "./call";

// Request logs, traces, profiling, queues, crons and workflows of a running
// dev server. Result records belong to their views and are typed there.

export interface LogsFilter {
  limit?: number;
  method?: string;
  status?: number;
  pathFilter?: string;
  since?: number;
}

export const getLogs = <T = unknown>(projectPath: string, filter: LogsFilter = {}) =>
  call<T>("get_logs", { projectPath, ...filter });

export const clearLogs = (projectPath: string) => call<null>("clear_logs", { projectPath });

export const replayRequest = <T = unknown>(projectPath: string, payload: unknown) =>
  call<T>("replay_request", { projectPath, payload });

export const getTraces = <T = unknown>(projectPath: string, requestId: string) =>
  call<T>("get_traces", { projectPath, requestId });

export const getAllTraces = <T = unknown>(projectPath: string) =>
  call<T>("get_all_traces", { projectPath });

export const getTraceStats = <T = unknown>(projectPath: string) =>
  call<T>("get_trace_stats", { projectPath });

export const clearTraces = (projectPath: string) => call<null>("clear_traces", { projectPath });

export const getProfilingStatus = (projectPath: string) =>
  call<boolean>("get_profiling_status", { projectPath });

export const enableProfiling = (projectPath: string) =>
  call<null>("enable_profiling", { projectPath });

export const disableProfiling = (projectPath: string) =>
  call<null>("disable_profiling", { projectPath });

export const queueSend = (projectPath: string, queue: string, message: unknown) =>
  call<null>("queue_send", { projectPath, queue, message });

export const getQueueLogs = <T = unknown>(projectPath: string, limit?: number, queue?: string) =>
  call<T>("get_queue_logs", { projectPath, limit, queue });

export const clearQueueLogs = (projectPath: string) =>
  call<null>("clear_queue_logs", { projectPath });

export const triggerCron = (projectPath: string, cron: string) =>
  call<null>("trigger_cron", { projectPath, cron });

export const workflowListInstances = <T = unknown>(
  projectPath: string,
  binding: string,
  limit?: number,
  offset?: number,
) => call<T>("workflow_list_instances", { projectPath, binding, limit, offset });

export const workflowCreate = <T = unknown>(projectPath: string, binding: string, payload: unknown) =>
  call<T>("workflow_create", { projectPath, binding, payload });
