//# The managed wrapper worker that `wrangler dev` runs in place of the user's
//# worker. Tollbrook compiles this file in and fills its slots for each
//# project: the lines from "//#slot NAME" to "//#end" are replaced by generated
//# text, and no line starting with "//#" reaches the generated module. The
//# stand-in imports keep the file type-checking with the package.
// Auto-generated Tollbrook wrapper - combines Tollbrook API with user's worker
//#slot imports
import tollbrookApi from "../src/index";
import userWorker from "./stand-in-worker";
import { logRequest, isProfilingEnabled } from "../src/index";
// Re-export Durable Object classes from user's worker
export { StandInObject } from "./stand-in-worker";
// Import original Workflow classes to wrap with tracing
import { StandInFlow as OriginalStandInFlow } from "./stand-in-worker";
//#end

const API_PREFIX = "/__tollbrook";

type Env = Record<string, unknown>;
// Bindings are native objects with many overloads; the tracers only forward.
type Binding = any;

interface UserWorker {
  fetch?: (request: Request, env: Env, ctx: ExecutionContext) => Response | Promise<Response>;
  scheduled?: (controller: ScheduledController, env: Env, ctx: ExecutionContext) => unknown;
  queue?: (batch: MessageBatch, env: Env, ctx: ExecutionContext) => unknown;
}

// The user's module is typed by its own project; only these handlers matter here.
const worker: UserWorker = (userWorker ?? {}) as unknown as UserWorker;

const DEFAULT_PORT = 8787;
const BODY_LIMIT = 50000;
const TRUNCATED_MARKER = "\\n... [truncated]";
const AI_TEXT_LIMIT = 10000;
const AI_TRUNCATED_MARKER = "...[truncated]";
const TEXT_TYPES = ["json", "text", "xml", "html", "form", "javascript", "css"];

function tollbrookPort(env: Env | undefined): number {
  const raw = env?.["__TOLLBROOK_PORT"];
  if (raw === undefined || raw === null || raw === "") return DEFAULT_PORT;
  const port = Number(raw);
  return Number.isInteger(port) && port > 0 && port < 65536 ? port : DEFAULT_PORT;
}

function errorText(error: unknown): string {
  return String(error);
}

// Posts one record to the inspection API of this dev server. The reply is
// not needed; its body is released so the connection can be reused.
async function postToApi(port: number, path: string, record: unknown): Promise<void> {
  const response = await fetch(`http://localhost:${port}${API_PREFIX}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(record),
  });
  await response.body?.cancel();
  if (!response.ok) throw new Error(`${path} answered ${response.status}`);
}

interface BindingTrace {
  id?: string;
  requestId: string;
  timestamp: number;
  duration: number;
  type: "d1" | "kv" | "r2" | "queue" | "do" | "ai" | "service";
  binding: string;
  operation: string;
  sql?: string;
  rowCount?: number;
  rowsWritten?: number;
  key?: string;
  hit?: boolean;
  size?: number;
  objectKey?: string;
  contentLength?: number;
  messageCount?: number;
  doId?: string;
  doMethod?: string;
  error?: string;
  model?: string;
  inputTokens?: number;
  outputTokens?: number;
  aiInput?: string;
  aiOutput?: string;
}

type TraceHead = Pick<BindingTrace, "type" | "binding" | "operation"> & Partial<BindingTrace>;

// Where the traces of one request or one workflow run go.
interface Tracer {
  requestId: string;
  send(trace: BindingTrace): void;
}

let traceIdCounter = 0;

function withTraceId(trace: BindingTrace): BindingTrace {
  traceIdCounter += 1;
  return { ...trace, id: `trace_${traceIdCounter}_${Date.now()}` };
}

function emitTrace(ctx: ExecutionContext, port: number, trace: BindingTrace): void {
  ctx.waitUntil(postToApi(port, "/traces/add", withTraceId(trace)).catch(() => {}));
}

// Times one binding call and records it; the call's result or error is
// passed on unchanged.
async function traceCall<T>(
  tracer: Tracer,
  head: TraceHead,
  call: () => Promise<T>,
  onSuccess: (result: T) => Partial<BindingTrace> = () => ({}),
): Promise<T> {
  const started = performance.now();
  let result: T;
  try {
    result = await call();
  } catch (error) {
    tracer.send({
      ...head,
      requestId: tracer.requestId,
      timestamp: Math.round(started),
      duration: Math.round(performance.now() - started),
      error: errorText(error),
    });
    throw error;
  }
  let details: Partial<BindingTrace> = {};
  try {
    details = onSuccess(result);
  } catch {
    // A result of an unexpected shape is still a successful call.
  }
  tracer.send({
    ...head,
    ...details,
    requestId: tracer.requestId,
    timestamp: Math.round(started),
    duration: Math.round(performance.now() - started),
  });
  return result;
}

function countOf(list: unknown): number {
  return Array.isArray(list) ? list.length : 0;
}

// batch() needs the runtime's own statements, not the tracing wrappers.
const realStatements = new WeakMap<object, Binding>();

function tracedStatement(statement: Binding, sql: string, binding: string, tracer: Tracer): Binding {
  const head = (operation: string): TraceHead => ({ type: "d1", binding, operation, sql: sql.slice(0, 500) });
  const traced = {
    bind: (...values: unknown[]) => tracedStatement(statement.bind(...values), sql, binding, tracer),
    first: (column?: string) =>
      traceCall(
        tracer,
        head("first"),
        () => (column === undefined ? statement.first() : statement.first(column)),
        (row: unknown) => ({ rowCount: row === null || row === undefined ? 0 : 1 }),
      ),
    all: () =>
      traceCall(tracer, head("all"), () => statement.all(), (result: Binding) => ({
        rowCount: countOf(result?.results),
      })),
    run: () =>
      traceCall(tracer, head("run"), () => statement.run(), (result: Binding) => ({
        rowsWritten: result?.meta?.changes ?? 0,
      })),
    raw: (options?: unknown) =>
      traceCall(tracer, head("raw"), () => statement.raw(options), (rows: unknown) => ({
        rowCount: countOf(rows),
      })),
  };
  realStatements.set(traced, statement);
  return traced;
}

function createTracedD1(db: Binding, binding: string, tracer: Tracer): Binding {
  return {
    prepare: (sql: string) => tracedStatement(db.prepare(sql), String(sql), binding, tracer),
    batch: (statements: Binding[]) => {
      const real = Array.from(statements, (statement) => realStatements.get(statement) ?? statement);
      return traceCall(tracer, { type: "d1", binding, operation: "batch" }, () => db.batch(real), () => ({
        rowCount: real.length,
      }));
    },
    exec: (sql: string) =>
      traceCall(
        tracer,
        { type: "d1", binding, operation: "exec", sql: String(sql).slice(0, 500) },
        () => db.exec(sql),
        (result: Binding) => ({ rowsWritten: result?.count }),
      ),
    dump: () => db.dump(),
  };
}

function createTracedKV(kv: Binding, binding: string, tracer: Tracer): Binding {
  const head = (operation: string, key: unknown): TraceHead => ({
    type: "kv",
    binding,
    operation,
    key: String(key).slice(0, 100),
  });
  return {
    get: (key: unknown, options?: unknown) =>
      traceCall(tracer, head("get", key), () => kv.get(key, options), (value: unknown) => ({
        hit: value !== null,
      })),
    getWithMetadata: (key: unknown, options?: unknown) =>
      traceCall(tracer, head("getWithMetadata", key), () => kv.getWithMetadata(key, options), (result: Binding) => ({
        hit: result?.value !== null,
      })),
    put: (key: unknown, value: unknown, options?: unknown) =>
      traceCall(tracer, head("put", key), () => kv.put(key, value, options)),
    delete: (key: unknown) => traceCall(tracer, head("delete", key), () => kv.delete(key)),
    list: (options?: unknown) =>
      traceCall(tracer, { type: "kv", binding, operation: "list" }, () => kv.list(options), (result: Binding) => ({
        rowCount: countOf(result?.keys),
      })),
  };
}

function createTracedR2(bucket: Binding, binding: string, tracer: Tracer): Binding {
  const head = (operation: string, key: unknown): TraceHead => ({
    type: "r2",
    binding,
    operation,
    objectKey: String(key).slice(0, 200),
  });
  return {
    get: (key: unknown, options?: unknown) =>
      traceCall(tracer, head("get", key), () => bucket.get(key, options), (object: Binding) => ({
        hit: object !== null,
        contentLength: object?.size,
      })),
    head: (key: unknown) =>
      traceCall(tracer, head("head", key), () => bucket.head(key), (object: unknown) => ({ hit: object !== null })),
    put: (key: unknown, value: unknown, options?: unknown) =>
      traceCall(tracer, head("put", key), () => bucket.put(key, value, options), (object: Binding) => ({
        contentLength: object?.size,
      })),
    delete: (keys: unknown) => {
      const list = Array.isArray(keys) ? keys : [keys];
      return traceCall(tracer, head("delete", list[0]), () => bucket.delete(keys), () => ({
        rowCount: list.length,
      }));
    },
    list: (options?: unknown) =>
      traceCall(tracer, { type: "r2", binding, operation: "list" }, () => bucket.list(options), (result: Binding) => ({
        rowCount: countOf(result?.objects),
      })),
    createMultipartUpload: (key: unknown, options?: unknown) => bucket.createMultipartUpload(key, options),
    resumeMultipartUpload: (key: unknown, uploadId: unknown) => bucket.resumeMultipartUpload(key, uploadId),
  };
}

function createTracedQueue(queue: Binding, binding: string, tracer: Tracer): Binding {
  return {
    send: (message: unknown, options?: unknown) =>
      traceCall(tracer, { type: "queue", binding, operation: "send" }, () => queue.send(message, options), () => ({
        messageCount: 1,
      })),
    sendBatch: (messages: Iterable<unknown>, options?: unknown) => {
      // Counted once; an iterator could not be read a second time.
      const list = Array.from(messages);
      return traceCall(
        tracer,
        { type: "queue", binding, operation: "sendBatch" },
        () => queue.sendBatch(list, options),
        () => ({ messageCount: list.length }),
      );
    },
  };
}

function tracedStub(stub: Binding, id: unknown, binding: string, tracer: Tracer): Binding {
  return new Proxy(stub, {
    get(target, property) {
      if (property === "fetch") {
        return (input: RequestInfo | URL, init?: RequestInit) => {
          const request = new Request(input, init);
          return traceCall(
            tracer,
            { type: "do", binding, operation: "fetch", doId: String(id).slice(0, 64) },
            () => target.fetch(request),
            () => ({ doMethod: `${request.method} ${new URL(request.url).pathname}` }),
          );
        };
      }
      const value = Reflect.get(target, property);
      return typeof value === "function" ? value.bind(target) : value;
    },
  });
}

function createTracedDONamespace(namespace: Binding, binding: string, tracer: Tracer): Binding {
  return {
    idFromName: (name: string) => namespace.idFromName(name),
    idFromString: (id: string) => namespace.idFromString(id),
    newUniqueId: (options?: unknown) => namespace.newUniqueId(options),
    get: (id: unknown, options?: unknown) => tracedStub(namespace.get(id, options), id, binding, tracer),
    jurisdiction: (name: string) => createTracedDONamespace(namespace.jurisdiction(name), binding, tracer),
  };
}

function limitedJson(value: unknown): string {
  let json: string | undefined;
  try {
    json = JSON.stringify(value);
  } catch {
    json = undefined;
  }
  if (json === undefined) return String(value).slice(0, AI_TEXT_LIMIT);
  return json.length > AI_TEXT_LIMIT ? json.slice(0, AI_TEXT_LIMIT) + AI_TRUNCATED_MARKER : json;
}

function aiOutputText(result: unknown): string {
  if (typeof result !== "string") return limitedJson(result);
  return result.length > AI_TEXT_LIMIT ? result.slice(0, AI_TEXT_LIMIT) + AI_TRUNCATED_MARKER : result;
}

function createTracedAI(ai: Binding, binding: string, tracer: Tracer): Binding {
  return {
    run: (model: unknown, inputs: unknown, options?: unknown) =>
      traceCall(
        tracer,
        { type: "ai", binding, operation: "run", model: String(model).slice(0, 100), aiInput: limitedJson(inputs) },
        () => ai.run(model, inputs, options),
        (result: Binding) => {
          const usage = result !== null && typeof result === "object" ? result.usage : undefined;
          return {
            aiOutput: aiOutputText(result),
            inputTokens: usage ? usage.prompt_tokens || usage.input_tokens : undefined,
            outputTokens: usage ? (usage.completion_tokens ?? usage.output_tokens) : undefined,
          };
        },
      ),
  };
}

type TracerFactory = (value: Binding, binding: string, tracer: Tracer) => Binding;

function hasFunction(value: Binding, name: string): boolean {
  return typeof value[name] === "function";
}

// Picks the tracer for one environment value, or none for values that are
// passed through as they are.
function tracerFactoryFor(value: unknown): TracerFactory | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Binding;
  const fn = (name: string) => hasFunction(v, name);
  if (fn("create") && fn("get") && !fn("prepare") && !fn("idFromName")) return null; // workflow
  if (v.connectionString && v.host && v.port) return null; // hyperdrive
  if (fn("fetch") && !fn("prepare") && !fn("get") && !fn("run")) return null; // service
  if (fn("run") && !fn("prepare") && !fn("send")) return createTracedAI;
  if (fn("prepare") && fn("batch")) return createTracedD1;
  if (fn("get") && fn("put") && fn("list") && !fn("head")) return createTracedKV;
  if (fn("get") && fn("put") && fn("head")) return createTracedR2;
  if (fn("send") && fn("sendBatch")) return createTracedQueue;
  if (fn("idFromName") && fn("get")) return createTracedDONamespace;
  return null;
}

function tracedEnvProxy(env: Env, tracer: Tracer): Env {
  return new Proxy(env, {
    get(target, property, receiver) {
      const value = Reflect.get(target, property, receiver);
      if (typeof property !== "string") return value;
      const factory = tracerFactoryFor(value);
      return factory === null ? value : factory(value, property, tracer);
    },
  });
}

// Workflow runs have no execution context: traces are sent without waiting.
function emitTraceFireAndForget(port: number, trace: BindingTrace): void {
  postToApi(port, "/traces/add", withTraceId(trace)).catch(() => {});
}

function workflowTracer(runId: string, port: number): Tracer {
  return { requestId: runId, send: (trace) => emitTraceFireAndForget(port, trace) };
}

function createTracedD1ForWorkflow(db: Binding, binding: string, runId: string, port: number): Binding {
  return createTracedD1(db, binding, workflowTracer(runId, port));
}

function createTracedKVForWorkflow(kv: Binding, binding: string, runId: string, port: number): Binding {
  return createTracedKV(kv, binding, workflowTracer(runId, port));
}

function createTracedR2ForWorkflow(bucket: Binding, binding: string, runId: string, port: number): Binding {
  return createTracedR2(bucket, binding, workflowTracer(runId, port));
}

function createTracedQueueForWorkflow(queue: Binding, binding: string, runId: string, port: number): Binding {
  return createTracedQueue(queue, binding, workflowTracer(runId, port));
}

function createTracedDONamespaceForWorkflow(namespace: Binding, binding: string, runId: string, port: number): Binding {
  return createTracedDONamespace(namespace, binding, workflowTracer(runId, port));
}

function createTracedAIForWorkflow(ai: Binding, binding: string, runId: string, port: number): Binding {
  return createTracedAI(ai, binding, workflowTracer(runId, port));
}

function createTracedEnvForWorkflow(env: Env, runId: string, port: number): Env {
  return tracedEnvProxy(env, workflowTracer(runId, port));
}

//#slot workflow-classes
//# One copy per workflow class, with StandInFlow renamed.
// Traced wrapper for StandInFlow
export class StandInFlow extends OriginalStandInFlow {
  run(event: any, step: any): any {
    const runId = `wf_${crypto.randomUUID()}`;
    const env = (this as any).env as Env | undefined;
    const port = tollbrookPort(env);
    if (isProfilingEnabled() && env) {
      Object.defineProperty(this, "env", {
        value: createTracedEnvForWorkflow(env, runId, port),
        writable: true,
        configurable: true,
      });
    }
    return super.run(event, step);
  }
}
//#end

function createTracedEnv(env: Env, requestId: string, port: number, ctx: ExecutionContext): Env {
  return tracedEnvProxy(env, { requestId, send: (trace) => emitTrace(ctx, port, trace) });
}

function jsonReply(status: number, body: unknown): Response {
  return Response.json(body, { status });
}

function isTextType(contentType: string): boolean {
  return contentType === "" || TEXT_TYPES.some((word) => contentType.includes(word));
}

// Reads at most BODY_LIMIT characters of a cloned body and stops there, so a
// large upload is not held in memory twice.
async function captureBody(request: Request): Promise<string | null> {
  if (!isTextType(request.headers.get("content-type") ?? "") || request.body === null) return null;
  try {
    const body = request.clone().body;
    if (body === null) return null;
    const reader = body.getReader();
    const decoder = new TextDecoder();
    let text = "";
    for (;;) {
      const { done, value } = await reader.read();
      if (done) {
        text += decoder.decode();
        break;
      }
      text += decoder.decode(value, { stream: true });
      if (text.length >= BODY_LIMIT) {
        await reader.cancel();
        break;
      }
    }
    if (text === "") return null;
    return text.length >= BODY_LIMIT ? text.slice(0, BODY_LIMIT) + TRUNCATED_MARKER : text;
  } catch {
    return null;
  }
}

// A handshake reply carries the live socket; cloning it would break the upgrade.
function isWebSocketHandshake(response: Response): boolean {
  return response.status === 101 || (response as Response & { webSocket?: unknown }).webSocket != null;
}

async function tracedFetch(
  request: Request,
  env: Env,
  ctx: ExecutionContext,
  port: number,
  profiling: boolean,
): Promise<Response> {
  const requestId = crypto.randomUUID();
  const startTime = Date.now();
  const capturedBody = await captureBody(request);
  const userEnv = profiling ? createTracedEnv(env, requestId, port, ctx) : env;
  let response: Response;
  try {
    response = await worker.fetch!(request, userEnv, ctx);
  } catch (error) {
    const failure = new Response(errorText(error), { status: 500 });
    ctx.waitUntil(logRequest(request, failure.clone(), startTime, requestId, error, capturedBody));
    return failure;
  }
  if (isWebSocketHandshake(response)) {
    ctx.waitUntil(logRequest(request, response, startTime, requestId, undefined, null));
    return response;
  }
  ctx.waitUntil(logRequest(request, response.clone(), startTime, requestId, undefined, capturedBody));
  return response;
}

interface CronRun {
  status: "success" | "error";
  duration: number;
  thrown?: unknown;
}

async function runUserScheduled(controller: ScheduledController, env: Env, ctx: ExecutionContext): Promise<CronRun> {
  const started = Date.now();
  try {
    await worker.scheduled!(controller, env, ctx);
    return { status: "success", duration: Date.now() - started };
  } catch (error) {
    return { status: "error", duration: Date.now() - started, thrown: error };
  }
}

function manualController(cron: string): ScheduledController {
  return { cron, scheduledTime: Date.now(), noRetry() {} } as ScheduledController;
}

function logCronRun(port: number, cron: string, source: "manual" | "scheduled", run: CronRun): Promise<void> {
  const error = run.status === "error" ? errorText(run.thrown) : undefined;
  return postToApi(port, "/crons/logs/add", { cron, source, status: run.status, duration: run.duration, error });
}

// The trigger route answers state-changing calls like the rest of the API,
// so it admits only the callers the package admits: its guard answers 403
// for a probe with the same method and headers.
async function refusedByApiGuard(request: Request, env: Env, ctx: ExecutionContext): Promise<Response | null> {
  const probeUrl = new URL(`${API_PREFIX}/health`, request.url);
  const probe = await tollbrookApi.fetch(new Request(probeUrl, { method: request.method, headers: request.headers }), env, ctx);
  return probe.status === 403 ? probe : null;
}

async function triggerCron(request: Request, env: Env, ctx: ExecutionContext, port: number): Promise<Response> {
  try {
    const refusal = await refusedByApiGuard(request, env, ctx);
    if (refusal !== null) return refusal;
    const body = (await request.json()) as { cron?: unknown } | null;
    const cron = typeof body?.cron === "string" ? body.cron : "";
    if (cron === "") return jsonReply(400, { success: false, error: "Missing cron parameter" });
    if (typeof worker.scheduled !== "function") {
      return jsonReply(400, { success: false, error: "Worker does not have a scheduled handler" });
    }
    const run = await runUserScheduled(manualController(cron), env, ctx);
    ctx.waitUntil(
      logCronRun(port, cron, "manual", run).catch((error) => console.error("[Tollbrook] Failed to log cron:", error)),
    );
    if (run.status === "error") return jsonReply(500, { success: false, error: errorText(run.thrown) });
    return jsonReply(200, { success: true, cron, message: `Triggered scheduled event: ${cron}`, duration: run.duration });
  } catch (error) {
    return jsonReply(500, { success: false, error: errorText(error) });
  }
}

async function runScheduledRoute(cron: string, env: Env, ctx: ExecutionContext, port: number): Promise<Response> {
  try {
    if (typeof worker.scheduled !== "function") {
      return jsonReply(400, { success: false, error: "Worker does not have a scheduled handler" });
    }
    const run = await runUserScheduled(manualController(cron), env, ctx);
    ctx.waitUntil(logCronRun(port, cron, "manual", run).catch(() => {}));
    if (run.status === "error") return jsonReply(500, { success: false, error: errorText(run.thrown) });
    return jsonReply(200, { success: true, cron, message: `Triggered: ${cron}`, duration: run.duration });
  } catch (error) {
    return jsonReply(500, { success: false, error: errorText(error) });
  }
}

export default {
  async fetch(request: Request, env: Env, ctx: ExecutionContext): Promise<Response> {
    const url = new URL(request.url);
    const port = tollbrookPort(env);
    const profiling = isProfilingEnabled();

    if (url.pathname === `${API_PREFIX}/crons/trigger` && request.method === "POST") {
      return triggerCron(request, env, ctx, port);
    }
    if (url.pathname.startsWith(API_PREFIX)) {
      return tollbrookApi.fetch(request, env, ctx);
    }
    if (url.pathname === "/__scheduled") {
      return runScheduledRoute(url.searchParams.get("cron") || "* * * * *", env, ctx, port);
    }
    if (typeof worker.fetch === "function") {
      return tracedFetch(request, env, ctx, port, profiling);
    }
    return new Response("Worker not configured", { status: 500 });
  },

  async scheduled(controller: ScheduledController, env: Env, ctx: ExecutionContext): Promise<void> {
    if (typeof worker.scheduled !== "function") return;
    const run = await runUserScheduled(controller, env, ctx);
    ctx.waitUntil(
      logCronRun(tollbrookPort(env), controller.cron, "scheduled", run).catch((error) =>
        console.error("[Tollbrook] Failed to log cron:", error),
      ),
    );
    if (run.status === "error") throw run.thrown;
  },

  async queue(batch: MessageBatch, env: Env, ctx: ExecutionContext): Promise<unknown> {
    const port = tollbrookPort(env);
    for (const message of batch.messages) {
      const record = { queue: batch.queue, messageId: message.id, body: message.body, attempts: message.attempts };
      ctx.waitUntil(postToApi(port, "/queues/logs/add", record).catch(() => {}));
    }
    if (typeof worker.queue === "function") return worker.queue(batch, env, ctx);
    return undefined;
  },
};
