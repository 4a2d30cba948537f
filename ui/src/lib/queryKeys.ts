// Every key the UI caches data under; a view adds its own here.
export const queryKeys = {
  homeFolder: ["home-folder"],
  recentProjects: ["recent-projects"],
  wranglerVersion: ["wrangler-version"],
  projectSettings: (projectPath: string) => ["project-settings", projectPath],
  persistPath: (projectPath: string) => ["persist-path", projectPath],
  queueLogsOf: (projectPath: string) => ["queue-logs", projectPath],
  queueLogs: (projectPath: string, queueName: string) => ["queue-logs", projectPath, queueName],
  workflowInstances: (projectPath: string, binding: string) => ["workflow-instances", projectPath, binding],
  wranglerConfig: (projectPath: string) => ["wrangler-config", projectPath],
} as const;

// For data a dialog or page loads afresh each time it mounts and then holds
// while shown: nothing is kept after it unmounts, nothing refetches meanwhile.
export const loadPerMount = { staleTime: Infinity, gcTime: 0 } as const;
