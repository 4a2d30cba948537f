// Cron runs reported by the wrapper (manual triggers and real cron events).

import { type ApiCall, HttpError, fail, ok, readJsonObject, toInteger } from "../http";
import { BoundedLog } from "../store";

export interface CronRun {
  id: string;
  timestamp: number;
  cron: string;
  source: string;
  status: string;
  duration: number;
  error: string | null;
}

export const CRON_RUN_CAPACITY = 100;

const store = new BoundedLog<CronRun>(CRON_RUN_CAPACITY);

async function addRun(call: ApiCall): Promise<Response> {
  const record = await readJsonObject(call.request);
  const cron = record["cron"];
  const source = record["source"];
  const status = record["status"];
  if (typeof cron !== "string") throw new HttpError(400, "cron must be a string");
  if (typeof source !== "string") throw new HttpError(400, "source must be a string");
  if (typeof status !== "string") throw new HttpError(400, "status must be a string");
  const error = record["error"];
  store.add({
    id: store.newId("cron"),
    timestamp: Date.now(),
    cron,
    source,
    status,
    duration: Math.max(0, toInteger(record["duration"]) ?? 0),
    error: error === undefined || error === null ? null : String(error),
  });
  return ok();
}

export async function cronRoutes(call: ApiCall): Promise<Response | undefined> {
  const { method, segments } = call;
  if (segments[0] !== "crons" || method !== "POST") return undefined;
  if (segments.length === 3 && segments[1] === "logs" && segments[2] === "add") return addRun(call);
  // The managed wrapper answers the trigger itself before it reaches us; an
  // API-only worker has no scheduled handler to run.
  if (segments.length === 2 && segments[1] === "trigger") {
    return fail(400, "Worker does not have a scheduled handler");
  }
  return undefined;
}
