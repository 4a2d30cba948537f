// Every key the UI caches data under; a view adds its own here.
export const queryKeys = {
  homeFolder: ["home-folder"],
  recentProjects: ["recent-projects"],
  wranglerVersion: (projectPath: string) => ["wrangler-version", projectPath],
  projectSettings: (projectPath: string) => ["project-settings", projectPath],
  persistPath: (projectPath: string) => ["persist-path", projectPath],
  queueLogsOf: (projectPath: string) => ["queue-logs", projectPath],
  queueLogs: (projectPath: string, queueName: string) => ["queue-logs", projectPath, queueName],
  workflowInstances: (projectPath: string, binding: string) => ["workflow-instances", projectPath, binding],
  wranglerConfig: (projectPath: string) => ["wrangler-config", projectPath],
  requestLogs: (projectPath: string, filter?: object) =>
    filter ? ["request-logs", projectPath, filter] : ["request-logs", projectPath],
  profilingStatus: (projectPath: string) => ["profiling-status", projectPath],
  profilerData: (projectPath: string) => ["profiler-data", projectPath],
  requestTraces: (projectPath: string, requestId: string) => ["request-traces", projectPath, requestId],
  aiTraces: (projectPath: string) => ["ai-traces", projectPath],
  consoleLogs: (projectPath: string, level: string) => ["console-logs", projectPath, level],
  d1Tables: (projectPath: string, database: string) => ["d1-tables", projectPath, database],
  d1Schema: (projectPath: string, database: string, table: string) => ["d1-schema", projectPath, database, table],
  kvEntries: (projectPath: string, namespace: string, prefix: string) => ["kv-entries", projectPath, namespace, prefix],
  r2Listing: (projectPath: string, bucket: string, prefix: string, delimiter: string) =>
    ["r2-listing", projectPath, bucket, prefix, delimiter],
  doInstances: (projectPath: string, className: string) => ["do-instances", projectPath, className],
  doStorage: (projectPath: string, className: string, instanceId: string) => [
    "do-storage",
    projectPath,
    className,
    instanceId,
  ],
  snapshots: (projectPath: string) => ["snapshots", projectPath],
  snapshotStateSize: (projectPath: string) => ["snapshot-state-size", projectPath],
  cloudflaredInstalled: ["cloudflared-installed"],
  tunnelStatus: (projectPath: string) => ["tunnel-status", projectPath],
  hyperdriveColumns: (projectPath: string, binding: string, schema: string, table: string) => [
    "hyperdrive-columns",
    projectPath,
    binding,
    schema,
    table,
  ],
  appVersion: ["app-version"],
  tomlVars: (projectPath: string) => ["toml-vars", projectPath],
  envVariables: (projectPath: string) => ["env-variables", projectPath],
  r2Content: (projectPath: string, bucket: string, key: string) => ["r2-content", projectPath, bucket, key],
} as const;

// For data a dialog or page loads afresh each time it mounts and then holds
// while shown: nothing is kept after it unmounts, nothing refetches meanwhile.
export const loadPerMount = { staleTime: Infinity, gcTime: 0 } as const;

// For data a view shows while it is open and its server is live: fetched on
// opening, then every `intervalMs`; nothing kept after the view closes, and a
// failed fetch keeps the last content on screen. What another project showed
// never stands in while this project's first answer is on its way.
export function pollWhileLive(live: boolean, intervalMs: number, projectPath: string) {
  return {
    enabled: live,
    refetchInterval: live ? intervalMs : (false as const),
    staleTime: 0,
    gcTime: 0,
    retry: false,
    placeholderData: <T>(previous: T | undefined, previousQuery?: { queryKey: readonly unknown[] }) =>
      previousQuery?.queryKey[1] === projectPath ? previous : undefined,
  };
}
