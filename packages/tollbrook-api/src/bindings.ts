// Finds the binding a route names. The generated configuration passes the
// project's bindings as the JSON variable TOLLBROOK_MANIFEST; when it is
// there, a name must be listed in it (by binding name, or by the resource
// name the user knows it by) and bound in env. Without a manifest, env alone
// decides, checked by shape so a plain variable is never taken for storage.

import { type Env, HttpError, isObject } from "./http";

export type BindingKind = "d1" | "kv" | "r2" | "queues" | "durable_objects" | "workflows";

interface KindInfo {
  label: string;
  /** Manifest members that also name the binding, besides `binding`. */
  aliases: string[];
  fits: (value: Record<string, unknown>) => boolean;
}

const fn = (value: Record<string, unknown>, name: string): boolean =>
  typeof value[name] === "function";

const KINDS: Record<BindingKind, KindInfo> = {
  d1: {
    label: "D1 database",
    aliases: ["database_name"],
    fits: (v) => fn(v, "prepare") && fn(v, "batch"),
  },
  kv: {
    label: "KV namespace",
    aliases: [],
    fits: (v) => fn(v, "get") && fn(v, "put") && fn(v, "list") && fn(v, "delete") && !fn(v, "head"),
  },
  r2: {
    label: "R2 bucket",
    aliases: ["bucket_name"],
    fits: (v) => fn(v, "get") && fn(v, "put") && fn(v, "head") && fn(v, "list") && fn(v, "delete"),
  },
  queues: {
    label: "Queue",
    aliases: ["queue_name"],
    fits: (v) => fn(v, "send") && fn(v, "sendBatch"),
  },
  durable_objects: {
    label: "Durable Object namespace",
    aliases: [],
    fits: (v) => fn(v, "idFromString") && fn(v, "get"),
  },
  workflows: {
    label: "Workflow",
    aliases: ["name"],
    fits: (v) => fn(v, "create") && fn(v, "get") && !fn(v, "prepare") && !fn(v, "idFromName"),
  },
};

type Manifest = Partial<Record<BindingKind, Record<string, unknown>[]>>;

let cachedText: string | undefined;
let cachedManifest: Manifest | null = null;

function manifestOf(env: Env): Manifest | null {
  const text = env["TOLLBROOK_MANIFEST"];
  if (typeof text !== "string") return null;
  if (text === cachedText) return cachedManifest;
  let manifest: Manifest | null = null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (isObject(parsed)) {
      manifest = {};
      for (const kind of Object.keys(KINDS) as BindingKind[]) {
        const list = parsed[kind];
        manifest[kind] = Array.isArray(list) ? list.filter(isObject) : [];
      }
    }
  } catch {
    manifest = null;
  }
  cachedText = text;
  cachedManifest = manifest;
  return manifest;
}

function boundValue(env: Env, name: string, info: KindInfo): unknown {
  if (!Object.prototype.hasOwnProperty.call(env, name)) return undefined;
  const value = env[name];
  if (typeof value !== "object" || value === null) return undefined;
  return info.fits(value as Record<string, unknown>) ? value : undefined;
}

/** Returns the bound object for `name`, or throws a 404. */
export function findBinding<T>(env: Env, kind: BindingKind, name: string): T {
  const info = KINDS[kind];
  const manifest = manifestOf(env);
  let bindingName: string | undefined = name;
  if (manifest !== null) {
    const entries = manifest[kind] ?? [];
    const entry =
      entries.find((e) => e["binding"] === name) ??
      entries.find((e) => info.aliases.some((alias) => e[alias] === name));
    bindingName = typeof entry?.["binding"] === "string" ? entry["binding"] : undefined;
    if (bindingName === undefined) {
      throw new HttpError(404, `${info.label} not found: ${name}`);
    }
  }
  const value = boundValue(env, bindingName, info);
  if (value === undefined) {
    throw new HttpError(404, `${info.label} not bound in this worker: ${name}`);
  }
  return value as T;
}
