import { invoke } from "../bridge";

// Every wrapper goes through here: the command name and one argument object
// with camelCase keys. Undefined values are dropped by the bridge's JSON
// encoding, so the backend sees them as absent. No retry, time-out or conversion.
export function call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(command, args);
}
