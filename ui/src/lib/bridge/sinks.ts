import type { BridgeEvent, EventSink } from "./types";

// A set of event sinks shared by the transports.
export class SinkSet {
  private readonly sinks = new Set<EventSink>();

  add(sink: EventSink): () => void {
    this.sinks.add(sink);
    return () => {
      this.sinks.delete(sink);
    };
  }

  get size(): number {
    return this.sinks.size;
  }

  deliver(message: BridgeEvent): void {
    for (const sink of [...this.sinks]) {
      try {
        sink(message);
      } catch (error) {
        console.error("Event handler failed:", error);
      }
    }
  }
}

// Backend events arrive as {"event": name, "payload": value}; anything else is dropped.
export function parseBridgeEvent(text: string): BridgeEvent | null {
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null) return null;
    const record = value as Record<string, unknown>;
    if (typeof record.event !== "string") return null;
    return { event: record.event, payload: record.payload ?? null };
  } catch {
    return null;
  }
}
