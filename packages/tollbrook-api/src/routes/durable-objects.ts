// Forwards a request from the dashboard's Fetch tab (relayed by the backend)
// to one Durable Object instance: /do/{binding}/hex/{id}/{path...}.

import { findBinding } from "../bindings";
import { SECRET_HEADER, UPLOAD_HEADER } from "../guard";
import { type ApiCall, HttpError, runtimeCall } from "../http";

export async function durableObjectRoute(call: ApiCall): Promise<Response | undefined> {
  const { raw, segments, env, request, url } = call;
  if (segments[0] !== "do" || segments[2] !== "hex" || raw.length < 4) return undefined;
  const name = segments[1];
  const id = segments[3];
  if (name === undefined || id === undefined) return undefined;

  const namespace = findBinding<DurableObjectNamespace>(env, "durable_objects", name);
  let objectId: DurableObjectId;
  try {
    objectId = namespace.idFromString(id);
  } catch {
    throw new HttpError(400, `Invalid Durable Object id: ${id}`);
  }
  // The rest of the path goes on as it came, still encoded, with the query.
  // It is set as the path, never resolved as a reference: "//host/x" would
  // otherwise name another host and the object would see only "/x".
  const target = new URL(url);
  target.pathname = `/${raw.slice(4).join("/")}`;
  const forwarded = new Request(target.toString(), request);
  // The object's own code sees the request; the API's headers are not its business.
  forwarded.headers.delete(SECRET_HEADER);
  forwarded.headers.delete(UPLOAD_HEADER);
  return runtimeCall("Durable Object fetch failed", () => namespace.get(objectId).fetch(forwarded));
}
