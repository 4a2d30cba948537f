import type { BindingTrace } from "../../lib/observabilityTypes";

// The AI calls among the traces, newest first; anything but a list changes nothing.
export function aiCalls(traces: unknown): BindingTrace[] | null {
  if (!Array.isArray(traces)) return null;
  return (traces as BindingTrace[])
    .filter((trace) => trace?.type === "ai")
    .sort((a, b) => b.timestamp - a.timestamp);
}

// After a first read: the fresh copy of the selection, else the first call.
// After a timed read: the fresh copy, else the old entry; none stays none.
export function selectAfterRead(
  calls: readonly BindingTrace[],
  selected: BindingTrace | null,
  firstRead: boolean,
): BindingTrace | null {
  const fresh = selected ? calls.find((call) => call.id === selected.id) : undefined;
  if (firstRead) return fresh ?? calls[0] ?? null;
  return fresh ?? selected;
}

export const modelName = (call: BindingTrace): string => call.model || "Unknown Model";

// A token count worth showing: present and not 0.
export const shownCount = (count: number | null | undefined): string | null =>
  typeof count === "number" && count !== 0 ? count.toLocaleString() : null;
