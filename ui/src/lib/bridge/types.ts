// What every transport offers the rest of the page. Views never see this:
// they use invoke(), listen() and Channel.

export type TransportKind = "native" | "http";

export interface Capabilities {
  // Native file dialogs; without them the page asks for a path itself.
  nativeDialogs: boolean;
  // A window whose title the shell can set.
  window: boolean;
}

export interface BridgeEvent {
  event: string;
  payload: unknown;
}

export type EventSink = (message: BridgeEvent) => void;

export interface Transport {
  readonly kind: TransportKind;
  readonly capabilities: Capabilities;
  // Resolves with the command's JSON result; rejects with its JSON error value.
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  // Every backend event and channel message reaches every sink.
  subscribe(sink: EventSink): () => void;
}

// What the shell writes into the served entry page.
export interface ShellInfo {
  transport: TransportKind;
  capabilities: Capabilities;
}
