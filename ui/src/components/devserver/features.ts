// What each start mode offers; managed mode offers everything.
export const FEATURES: ReadonlyArray<{ label: string; inConnectMode: boolean }> = [
  { label: "D1 Databases", inConnectMode: true },
  { label: "KV Namespaces", inConnectMode: true },
  { label: "R2 Storage", inConnectMode: true },
  { label: "Hyperdrive", inConnectMode: true },
  { label: "Snapshots", inConnectMode: true },
  { label: "Environment", inConnectMode: true },
  { label: "Services", inConnectMode: true },
  { label: "Request Logs", inConnectMode: false },
  { label: "Console Logs", inConnectMode: false },
  { label: "Profiler", inConnectMode: false },
  { label: "Tunnel", inConnectMode: false },
  { label: "AI Traces", inConnectMode: false },
  { label: "Cron Triggers", inConnectMode: false },
  { label: "Queues", inConnectMode: false },
  { label: "Durable Objects", inConnectMode: false },
  { label: "Workflows", inConnectMode: false },
];

export const connectModeSummary = (): string =>
  `${FEATURES.filter((f) => f.inConnectMode).length} of ${FEATURES.length} features available`;
