// Every key the UI caches data under; a view adds its own here.
export const queryKeys = {
  homeFolder: ["home-folder"],
  recentProjects: ["recent-projects"],
  wranglerVersion: ["wrangler-version"],
  projectSettings: (projectPath: string) => ["project-settings", projectPath],
  wranglerConfig: (projectPath: string) => ["wrangler-config", projectPath],
  appVersion: ["app-version"],
  tomlVars: (projectPath: string) => ["toml-vars", projectPath],
  envVariables: (projectPath: string) => ["env-variables", projectPath],
} as const;

// For data a dialog or page loads afresh each time it mounts and then holds
// while shown: nothing is kept after it unmounts, nothing refetches meanwhile.
export const loadPerMount = { staleTime: Infinity, gcTime: 0 } as const;
