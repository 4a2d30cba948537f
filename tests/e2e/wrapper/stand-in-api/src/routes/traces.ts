let profiling = false;

export function isProfilingEnabled(): boolean {
  return profiling;
}

export function setProfiling(enabled: boolean): void {
  profiling = enabled;
}
