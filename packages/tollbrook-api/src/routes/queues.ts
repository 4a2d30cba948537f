// Queues: send to a producer binding, and the log of messages the worker's
// consumer received (posted by the wrapper to /queues/logs/add).

import { findBinding } from "../bindings";
import {
  type ApiCall,
  HttpError,
  ok,
  queryLimit,
  queryText,
  readJsonObject,
  runtimeCall,
  toInteger,
} from "../http";
import { BoundedLog } from "../store";

export interface QueueMessageLog {
  id: string;
  /** When the log received the message, milliseconds since the epoch. */
  timestamp: number;
  queue: string;
  messageId: string;
  /** The message body as text: strings as they are, anything else as JSON. */
  body: string;
  attempts: number;
}

export const QUEUE_LOG_CAPACITY = 1000;
const DEFAULT_PAGE = 100;
const MAX_UINT32 = 4294967295;
const CONTENT_TYPES = new Set(["json", "text", "v8"]);
/** The runtime takes at most this many messages in one sendBatch call. */
export const RUNTIME_BATCH_LIMIT = 100;

const store = new BoundedLog<QueueMessageLog>(QUEUE_LOG_CAPACITY);

function bodyText(body: unknown): string {
  if (typeof body === "string") return body;
  if (body === undefined) return "";
  try {
    return JSON.stringify(body) ?? String(body);
  } catch {
    return String(body);
  }
}

function contentTypeOf(body: Record<string, unknown>): QueueContentType {
  const value = body["contentType"] ?? "json";
  if (typeof value !== "string" || !CONTENT_TYPES.has(value)) {
    throw new HttpError(400, "contentType must be one of json, text, v8");
  }
  return value as QueueContentType;
}

async function send(call: ApiCall, queue: Queue): Promise<Response> {
  const body = await readJsonObject(call.request);
  if (!("message" in body)) throw new HttpError(400, "Missing message");
  const contentType = contentTypeOf(body);
  const message = body["message"];
  if (contentType === "text" && typeof message !== "string") {
    throw new HttpError(400, "A text message must be a string");
  }
  await runtimeCall("Queue send failed", () => queue.send(message, { contentType }));
  return ok();
}

async function sendBatch(call: ApiCall, queue: Queue): Promise<Response> {
  const body = await readJsonObject(call.request);
  const messages = body["messages"];
  if (!Array.isArray(messages)) throw new HttpError(400, "messages must be a list");
  // A larger batch goes out in runtime-sized parts, in order; a failing part
  // names how many messages went out before it.
  for (let start = 0; start < messages.length; start += RUNTIME_BATCH_LIMIT) {
    const part = messages.slice(start, start + RUNTIME_BATCH_LIMIT);
    const failure = start === 0 ? "Queue batch send failed" : `Queue batch send failed after ${start} messages`;
    await runtimeCall(failure, () =>
      queue.sendBatch(part.map((message: unknown) => ({ body: message, contentType: "json" as const }))),
    );
  }
  return ok({ count: messages.length });
}

async function addLog(call: ApiCall): Promise<Response> {
  const record = await readJsonObject(call.request);
  const queue = record["queue"];
  const messageId = record["messageId"];
  const attempts = toInteger(record["attempts"]);
  if (typeof queue !== "string") throw new HttpError(400, "queue must be a string");
  if (typeof messageId !== "string") throw new HttpError(400, "messageId must be a string");
  if (attempts === undefined || attempts < 0) {
    throw new HttpError(400, "attempts must be a non-negative number");
  }
  store.add({
    id: store.newId("qmsg"),
    timestamp: Date.now(),
    queue,
    messageId,
    body: bodyText(record["body"]),
    attempts: Math.min(attempts, MAX_UINT32),
  });
  return ok();
}

function listLogs(params: URLSearchParams): Response {
  const limit = queryLimit(params, 0, QUEUE_LOG_CAPACITY, DEFAULT_PAGE);
  const queue = queryText(params, "queue");
  const matching = store.list().filter((entry) => queue === undefined || entry.queue === queue);
  return ok({ messages: matching.slice(0, limit), total: matching.length });
}

export async function queueRoutes(call: ApiCall): Promise<Response | undefined> {
  const { method, segments, env } = call;
  if (segments[0] !== "queues") return undefined;
  const [, second, third, fourth] = segments;
  if (second === undefined) return undefined;

  if (second === "logs") {
    if (segments.length === 2 && method === "GET") return listLogs(call.url.searchParams);
    if (segments.length === 3 && method === "POST" && third === "clear") {
      store.clear();
      return ok();
    }
    if (segments.length === 3 && method === "POST" && third === "add") return addLog(call);
  }
  if (third !== "messages" || method !== "POST") return undefined;
  if (segments.length === 3) return send(call, findBinding<Queue>(env, "queues", second));
  if (segments.length === 4 && fourth === "batch") {
    return sendBatch(call, findBinding<Queue>(env, "queues", second));
  }
  return undefined;
}
