import { transport } from "./channel";

const channelTag = "__tollbrookChannel";

function newId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") {
    return crypto.randomUUID();
  }
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

// A one-way stream from a backend command to the page (download progress and
// the like). Passed inside a command's arguments; its messages arrive as
// events named "channel:<id>".
export class Channel<T = unknown> {
  readonly id = newId();
  onmessage: (message: T) => void;
  private readonly stop: () => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    const name = `channel:${this.id}`;
    this.stop = transport().subscribe((message) => {
      if (message.event === name) this.onmessage(message.payload as T);
    });
  }

  close(): void {
    this.stop();
  }

  toJSON(): Record<string, string> {
    return { [channelTag]: this.id };
  }
}

// The one entry to the backend. Rejects with the command's error value, which
// for every command is its display text.
export async function invoke<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const plain = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
  return (await transport().invoke(cmd, plain)) as T;
}
