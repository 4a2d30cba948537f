import { SinkSet, parseBridgeEvent } from "./sinks";
import type { Capabilities, Transport } from "./types";

export interface HttpTransportOptions {
  token: string;
  capabilities: Capabilities;
  fetchFn?: typeof fetch;
  eventSourceFactory?: (url: string) => EventSource;
}

// Browser mode: POST /ipc/<name> with the token header, events by Server-Sent
// Events from /ipc/events. The event stream opens with the first subscriber.
export function createHttpTransport(options: HttpTransportOptions): Transport {
  const fetchFn = options.fetchFn ?? fetch.bind(globalThis);
  const openEvents =
    options.eventSourceFactory ?? ((url: string) => new EventSource(url));
  const sinks = new SinkSet();
  let source: EventSource | null = null;

  const ensureEvents = () => {
    if (source) return;
    source = openEvents(`/ipc/events?token=${encodeURIComponent(options.token)}`);
    source.onmessage = (event: MessageEvent<string>) => {
      const message = parseBridgeEvent(event.data);
      if (message) sinks.deliver(message);
    };
  };

  return {
    kind: "http",
    capabilities: options.capabilities,
    async invoke(cmd, args) {
      const response = await fetchFn(`/ipc/${encodeURIComponent(cmd)}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tollbrook-Token": options.token },
        body: JSON.stringify(args),
      });
      const text = await response.text();
      let body: unknown;
      try {
        body = JSON.parse(text);
      } catch {
        body = text || `HTTP ${response.status}`;
      }
      if (!response.ok) throw body;
      return body;
    },
    subscribe(sink) {
      ensureEvents();
      return sinks.add(sink);
    },
  };
}
