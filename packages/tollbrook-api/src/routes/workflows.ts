// Workflows: create an instance, read its status, pause, resume, terminate.

import { findBinding } from "../bindings";
import { type ApiCall, isObject, ok, readJson, runtimeCall } from "../http";

export interface WorkflowStatusReply {
  status: string;
  output?: unknown;
  error?: string;
}

function errorString(error: unknown): string | undefined {
  if (error === undefined || error === null) return undefined;
  if (typeof error === "string") return error;
  if (isObject(error)) {
    const name = typeof error["name"] === "string" ? error["name"] : "";
    const message = typeof error["message"] === "string" ? error["message"] : "";
    if (name !== "" || message !== "") return name !== "" && message !== "" ? `${name}: ${message}` : name || message;
  }
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

/**
 * The status as the dashboard reads it. Built explicitly: the local runtime
 * reports the error as an object and adds bookkeeping keys of its own.
 */
export function statusReply(raw: unknown): WorkflowStatusReply {
  const record = isObject(raw) ? raw : {};
  const reply: WorkflowStatusReply = {
    status: typeof record["status"] === "string" ? record["status"] : "unknown",
  };
  if (record["output"] !== undefined && record["output"] !== null) reply.output = record["output"];
  const error = errorString(record["error"]);
  if (error !== undefined) reply.error = error;
  return reply;
}

async function create(call: ApiCall, workflow: Workflow): Promise<Response> {
  // The body is the payload itself; null (or no body) starts without one.
  const payload = await readJson(call.request);
  const instance = await runtimeCall("Workflow create failed", () =>
    payload === undefined || payload === null ? workflow.create() : workflow.create({ params: payload }),
  );
  const status = await runtimeCall("Workflow status failed", () => instance.status());
  return ok({ id: instance.id, status: statusReply(status) });
}

export async function workflowRoutes(call: ApiCall): Promise<Response | undefined> {
  const { method, segments, env } = call;
  if (segments[0] !== "workflows") return undefined;
  const [, name, second, third] = segments;
  if (name === undefined || second === undefined) return undefined;

  if (segments.length === 3 && second === "create" && method === "POST") {
    return create(call, findBinding<Workflow>(env, "workflows", name));
  }
  const id = second;
  const action =
    segments.length === 4 && method === "GET" && third === "status"
      ? "status"
      : segments.length === 4 && method === "POST" && (third === "pause" || third === "resume")
        ? third
        : segments.length === 3 && method === "DELETE"
          ? "terminate"
          : undefined;
  if (action === undefined) return undefined;

  const workflow = findBinding<Workflow>(env, "workflows", name);
  const instance = await runtimeCall("Workflow instance not found", () => workflow.get(id), 404);
  switch (action) {
    case "status":
      return ok(statusReply(await runtimeCall("Workflow status failed", () => instance.status())));
    case "pause":
      await runtimeCall("Workflow pause failed", () => instance.pause());
      return ok();
    case "resume":
      await runtimeCall("Workflow resume failed", () => instance.resume());
      return ok();
    case "terminate":
      await runtimeCall("Workflow terminate failed", () => instance.terminate());
      return ok();
  }
}
