// Records as the backend writes them. Project and status records keep the
// backend's snake_case keys; the binding summary is camelCase with a few
// snake_case entry fields.

export interface BackendBindings {
  d1Databases?: unknown[];
  kvNamespaces?: unknown[];
  r2Buckets?: unknown[];
  queues?: unknown[];
  queueProducers?: unknown[];
  queueConsumers?: unknown[];
  durableObjects?: unknown[];
  cronTriggers?: unknown[];
  envVars?: unknown[];
  services?: unknown[];
  hyperdrive?: unknown[];
  workflows?: unknown[];
  ai?: unknown;
}

export interface ProjectInfo {
  id: string;
  name: string;
  path: string;
  last_opened?: string;
  bindings?: BackendBindings | null;
  config_missing?: boolean;
}

export type ServerMode = "managed" | "connect";

export interface WranglerStatus {
  running: boolean;
  port: number | null;
  pid: number | null;
  ready: boolean;
  external: boolean;
  mode: string;
  error: string | null;
  ip: string | null;
  local_protocol: string | null;
}

export interface PortConflictInfo {
  port: number;
  configuredPort: number;
  pid: number | null;
  processName: string | null;
}

export interface StartResult {
  status: WranglerStatus;
  portConflict: PortConflictInfo | null;
}

export interface ConsoleLog {
  id: string;
  timestamp: number;
  level: string;
  message: string;
  source: string;
}

export interface ConsoleLogsResult {
  logs: ConsoleLog[];
  total: number;
}

export interface ConfigChangedPayload {
  projectPath: string;
  configFile: string;
  timestamp: number;
}
