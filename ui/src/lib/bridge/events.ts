import { transport } from "./channel";
import { invoke } from "./invoke";

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

// Subscribes to one backend event. The shell records the subscription (and
// checks it against the grants); delivery is filtered here by name.
export async function listen<T>(
  event: string,
  handler: (event: Event<T>) => void,
): Promise<UnlistenFn> {
  const eventId = await invoke<number>("plugin:event|listen", { event });
  const stop = transport().subscribe((message) => {
    if (message.event === event) handler({ event, id: eventId, payload: message.payload as T });
  });
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    stop();
    invoke("plugin:event|unlisten", { event, eventId }).catch((error: unknown) => {
      console.error("Failed to unlisten:", error);
    });
  };
}
