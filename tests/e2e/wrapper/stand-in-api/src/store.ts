// Everything the wrapper reported, per kind, for the test to read back.
export const records: Record<string, unknown[]> = { logs: [], traces: [], crons: [], queues: [] };
