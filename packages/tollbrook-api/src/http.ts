// Reply helpers shared by every route. Successes use the JSON envelope the
// backend reads; failures are always a non-2xx status with a short text body.

export type Env = Record<string, unknown>;

/** A failure that becomes a reply with this status and text. */
export class HttpError extends Error {
  readonly status: number;
  constructor(status: number, message: string) {
    super(message);
    this.status = status;
  }
}

const MAX_ERROR_TEXT = 1000;

export function ok(data?: unknown): Response {
  const body = data === undefined ? { success: true } : { success: true, data };
  return new Response(JSON.stringify(body), {
    status: 200,
    headers: { "Content-Type": "application/json; charset=utf-8" },
  });
}

export function fail(status: number, message: string): Response {
  const text = message.length > MAX_ERROR_TEXT ? message.slice(0, MAX_ERROR_TEXT) : message;
  return new Response(text, {
    status,
    headers: { "Content-Type": "text/plain; charset=utf-8" },
  });
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  if (typeof error === "string") return error;
  try {
    const json = JSON.stringify(error);
    if (json !== undefined) return json;
  } catch {
    // fall through to the plain form
  }
  return String(error);
}

/** Runs a binding call; whatever it throws becomes a failure with its message. */
export async function runtimeCall<T>(what: string, call: () => Promise<T>, status = 500): Promise<T> {
  try {
    return await call();
  } catch (error) {
    if (error instanceof HttpError) throw error;
    throw new HttpError(status, `${what}: ${errorText(error)}`);
  }
}

/** Reads the whole body as JSON; an empty body reads as `undefined`. */
export async function readJson(request: Request): Promise<unknown> {
  const text = await request.text();
  if (text.trim() === "") return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new HttpError(400, "Request body is not valid JSON");
  }
}

export async function readJsonObject(request: Request): Promise<Record<string, unknown>> {
  const value = await readJson(request);
  if (!isObject(value)) throw new HttpError(400, "Request body must be a JSON object");
  return value;
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Splits the path below the prefix into segments first and decodes each one
 * afterwards, so an encoded "/" inside a key stays part of that key.
 */
export function decodeSegments(rawSegments: string[]): string[] {
  return rawSegments.map((segment) => {
    try {
      return decodeURIComponent(segment);
    } catch {
      throw new HttpError(400, "Malformed percent-encoding in path");
    }
  });
}

/** A whole number the backend's integer readers accept, or undefined. */
export function toInteger(value: unknown): number | undefined {
  if (typeof value !== "number" || !Number.isFinite(value)) return undefined;
  const rounded = Math.round(value);
  if (!Number.isSafeInteger(rounded)) return undefined;
  return rounded === 0 ? 0 : rounded; // never -0
}

/** Parses an optional non-negative integer query parameter. */
export function queryInteger(
  params: URLSearchParams,
  name: string,
  { min, max }: { min: number; max: number },
): number | undefined {
  const raw = params.get(name);
  if (raw === null || raw === "") return undefined;
  if (!/^-?\d+$/.test(raw)) throw new HttpError(400, `Invalid ${name}: ${raw}`);
  const value = Number(raw);
  if (!Number.isSafeInteger(value) || value < min || value > max) {
    throw new HttpError(400, `Invalid ${name}: ${raw}`);
  }
  return value;
}

/** The page size asked for, capped at `max`; `fallback` when not given. */
export function queryLimit(params: URLSearchParams, min: number, max: number, fallback: number): number {
  const limit = queryInteger(params, "limit", { min, max: Number.MAX_SAFE_INTEGER });
  return limit === undefined ? fallback : Math.min(limit, max);
}

/** Optional text query parameter; an empty value counts as absent. */
export function queryText(params: URLSearchParams, name: string): string | undefined {
  const raw = params.get(name);
  return raw === null || raw === "" ? undefined : raw;
}

/** One request under the prefix, with its path split into segments. */
export interface ApiCall {
  request: Request;
  env: Env;
  ctx: ExecutionContext;
  url: URL;
  method: string;
  /** Path segments below the prefix, still percent-encoded. */
  raw: string[];
  /** The same segments, each decoded on its own. */
  segments: string[];
}

/** A route family: answers the call, or undefined when no route matches. */
export type RouteFamily = (call: ApiCall) => Promise<Response | undefined>;
