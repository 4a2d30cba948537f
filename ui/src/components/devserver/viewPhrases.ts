// What the gate names for each data view, and why connect mode cannot serve some.

export const GATE_PHRASES: Record<string, string> = {
  "/d1": "D1 databases",
  "/kv": "KV namespaces",
  "/r2": "R2 buckets",
  "/queues": "Queues",
  "/hyperdrive": "Hyperdrive",
  "/durable-objects": "Durable Objects",
  "/logs": "Request Logs",
  "/tail-logs": "Console Logs",
  "/environment": "Environment variables",
  "/crons": "Cron triggers",
  "/services": "Service bindings",
  "/workflows": "Workflows",
  "/tunnel": "Cloudflare Tunnel",
  "/profiler": "Profiler",
  "/snapshots": "Snapshots",
  "/ai": "Workers AI",
};

export const CONNECT_MODE_EXPLANATIONS: Record<string, string> = {
  "/logs":
    "Request logs require the full managed server mode to capture traffic. In connect mode, your external dev server handles requests directly.",
  "/tail-logs":
    "Console logs require the full managed server mode to capture output. In connect mode, your external dev server handles logging directly.",
  "/crons":
    "Cron trigger execution requires the full managed server mode. In connect mode, triggering and execution logs are not available.",
  "/tunnel":
    "Tunnels require the full managed server mode to know which port to expose. In connect mode, Tollbrook does not know which port your external dev server is running on.",
  "/profiler":
    "The profiler requires the full managed server mode to capture binding traces. In connect mode, your external dev server handles requests directly.",
  "/ai":
    "AI trace monitoring requires the full managed server mode to capture binding calls. In connect mode, your external dev server handles AI requests directly.",
};
