import { hideShellMarkers } from "./shellMarker";
import { SinkSet, parseBridgeEvent } from "./sinks";
import type { Capabilities, Transport } from "./types";

interface ReplyHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface NativeWindow {
  webkit?: { messageHandlers?: Record<string, ReplyHandler | undefined> };
  __tollbrookNative?: { dispatch(text: string): void };
}

export function nativeHandler(win: Window = window): ReplyHandler | undefined {
  return (win as unknown as NativeWindow).webkit?.messageHandlers?.tollbrook;
}

// Calls go to the window's script message handler, whose promise carries the
// shell's answer {"ok": bool, "body": json text}; events come in through
// __tollbrookNative.dispatch, called by the shell from its main loop.
export function createNativeTransport(capabilities: Capabilities, win: Window = window): Transport {
  const handler = nativeHandler(win);
  if (!handler) throw new Error("native bridge is not available");
  const sinks = new SinkSet();
  (win as unknown as NativeWindow).__tollbrookNative = {
    dispatch(text: string) {
      const message = parseBridgeEvent(text);
      if (message) sinks.deliver(message);
    },
  };
  hideShellMarkers(win);
  return {
    kind: "native",
    capabilities,
    async invoke(cmd, args) {
      const answer = await handler.postMessage(JSON.stringify({ cmd, args }));
      const reply = JSON.parse(String(answer)) as { ok: boolean; body: string };
      const body: unknown = JSON.parse(reply.body);
      if (!reply.ok) throw body;
      return body;
    },
    subscribe: (sink) => sinks.add(sink),
  };
}
