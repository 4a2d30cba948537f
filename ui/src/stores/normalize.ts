import type { ProjectInfo } from "../lib/types";
import type { UiBindings, UiProject } from "./projectTypes";

type Loose = Record<string, unknown>;

function toSnake(key: string): string {
  return key.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
}
function toCamel(key: string): string {
  return key.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
}

// Reads a key, accepting the other casing when the backend's key is absent.
function read(record: Loose, key: string): unknown {
  if (record[key] !== undefined) return record[key];
  const other = key.includes("_") ? toCamel(key) : toSnake(key);
  return record[other];
}

function asRecord(value: unknown): Loose {
  return typeof value === "object" && value !== null ? (value as Loose) : {};
}
function text(record: Loose, key: string, fallback = ""): string {
  const value = read(record, key);
  return typeof value === "string" ? value : fallback;
}
function textOrNull(record: Loose, key: string): string | null {
  const value = read(record, key);
  return typeof value === "string" ? value : null;
}
function numberOrNull(record: Loose, key: string): number | null {
  const value = read(record, key);
  return typeof value === "number" ? value : null;
}
function list(record: Loose, key: string): Loose[] {
  const value = read(record, key);
  return Array.isArray(value) ? value.map(asRecord) : [];
}

export function normalizeBindings(raw: unknown): UiBindings {
  const b = asRecord(raw);
  const ai = read(b, "ai");
  return {
    d1Databases: list(b, "d1Databases").map((e) => ({
      binding: text(e, "binding"),
      databaseName: text(e, "database_name"),
      databaseId: text(e, "database_id"),
    })),
    kvNamespaces: list(b, "kvNamespaces").map((e) => ({
      binding: text(e, "binding"),
      id: text(e, "id"),
    })),
    r2Buckets: list(b, "r2Buckets").map((e) => ({
      binding: text(e, "binding"),
      bucketName: text(e, "bucket_name"),
    })),
    queues: list(b, "queues").map((e) => ({
      binding: text(e, "binding"),
      queueName: text(e, "queue_name"),
    })),
    queueProducers: list(b, "queueProducers").map((e) => ({
      binding: text(e, "binding"),
      queueName: text(e, "queueName"),
    })),
    queueConsumers: list(b, "queueConsumers").map((e) => ({
      queueName: text(e, "queueName"),
      maxBatchSize: numberOrNull(e, "maxBatchSize"),
      maxBatchTimeout: numberOrNull(e, "maxBatchTimeout"),
      maxRetries: numberOrNull(e, "maxRetries"),
      deadLetterQueue: textOrNull(e, "deadLetterQueue"),
    })),
    durableObjects: list(b, "durableObjects").map((e) => ({
      binding: text(e, "binding"),
      className: text(e, "className"),
    })),
    cronTriggers: list(b, "cronTriggers").map((e) => ({ schedule: text(e, "schedule") })),
    envVars: list(b, "envVars").map((e) => ({ name: text(e, "name"), value: text(e, "value") })),
    services: list(b, "services").map((e) => ({
      binding: text(e, "binding"),
      service: text(e, "service"),
      environment: textOrNull(e, "environment"),
    })),
    hyperdrive: list(b, "hyperdrive").map((e) => ({
      binding: text(e, "binding"),
      id: text(e, "id"),
      localConnectionString: textOrNull(e, "localConnectionString"),
    })),
    workflows: list(b, "workflows").map((e) => ({
      binding: text(e, "binding"),
      name: text(e, "name", text(e, "binding")),
      className: text(e, "className"),
    })),
    ai: typeof ai === "object" && ai !== null ? { binding: text(asRecord(ai), "binding") } : null,
  };
}

export function normalizeProject(raw: ProjectInfo | Loose): UiProject {
  const p = asRecord(raw);
  const configMissing = read(p, "config_missing");
  return {
    id: text(p, "id"),
    name: text(p, "name"),
    path: text(p, "path"),
    lastOpened: text(p, "last_opened", new Date().toISOString()),
    configMissing: configMissing === true,
    bindings: normalizeBindings(read(p, "bindings")),
  };
}

export const emptyBindings = (): UiBindings => normalizeBindings(undefined);
