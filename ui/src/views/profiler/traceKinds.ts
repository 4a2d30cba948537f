import { Bot, Boxes, Database, HardDrive, KeyRound, Layers, Link2 } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import type { BindingTrace } from "../../lib/observabilityTypes";

export interface TraceKind {
  type: string;
  icon: LucideIcon;
  // Dot, bar and swatch colour.
  colour: string;
}

// The seven kinds the statistics list, in their order.
export const TRACE_KINDS: readonly TraceKind[] = [
  { type: "d1", icon: Database, colour: "bg-lavender" },
  { type: "kv", icon: KeyRound, colour: "bg-violet-500" },
  { type: "r2", icon: HardDrive, colour: "bg-coral" },
  { type: "queue", icon: Layers, colour: "bg-green-500" },
  { type: "do", icon: Boxes, colour: "bg-coral" },
  { type: "service", icon: Link2, colour: "bg-lavender" },
  { type: "ai", icon: Bot, colour: "bg-coral" },
];

const byType = new Map(TRACE_KINDS.map((kind) => [kind.type, kind]));

// Another type has an uncoloured dot and a muted bar.
export const dotColour = (type: string): string => byType.get(type)?.colour ?? "bg-transparent border border-gray-300";
export const barColour = (type: string): string => byType.get(type)?.colour ?? "bg-gray-300";

export interface TimelineScale {
  start: number;
  span: number;
}

// From the earliest start to the latest end of the request and its calls.
export function timelineScale(traces: readonly BindingTrace[], requestStart: number, requestDuration: number): TimelineScale {
  let start = requestStart;
  let end = requestStart + requestDuration;
  for (const trace of traces) {
    start = Math.min(start, trace.timestamp);
    end = Math.max(end, trace.timestamp + trace.duration);
  }
  const span = end - start;
  return { start, span: span === 0 ? 1 : span };
}

// Six labels from 0 to the span, each with its place in percent.
export function timelineTicks(span: number): Array<{ label: string; at: number }> {
  return [0, 1, 2, 3, 4, 5].map((k) => {
    const tick = Math.round((span / 5) * k);
    return { label: `${tick}ms`, at: (tick / span) * 100 };
  });
}

// A bar's left edge and width in percent, never thinner than `minWidth` percent.
export function barPlace(scale: TimelineScale, from: number, duration: number, minWidth: number) {
  return {
    left: ((from - scale.start) / scale.span) * 100,
    width: Math.max((duration / scale.span) * 100, minWidth),
  };
}

// KV hit rate in whole percent, or null without KV reads.
export function kvHitRate(hits: number, misses: number): string | null {
  return hits + misses > 0 ? `${Math.round((hits / (hits + misses)) * 100)}%` : null;
}

export function formatSize(bytes: number): string {
  return bytes >= 1024 ? `${(bytes / 1024).toFixed(2)} KB` : `${bytes} B`;
}

const held = (value: unknown): boolean =>
  typeof value === "string" ? value !== "" : value !== null && value !== undefined;

export interface DetailField {
  label: string;
  value: string;
  tone?: "good" | "bad";
  wide?: boolean;
}

// The detail grid of one call: the fields that hold a value, in their order.
export function detailFields(trace: BindingTrace): DetailField[] {
  const fields: DetailField[] = [];
  if (held(trace.key)) fields.push({ label: "Key", value: String(trace.key) });
  if (held(trace.hit)) fields.push(trace.hit ? { label: "Cache", value: "HIT", tone: "good" } : { label: "Cache", value: "MISS", tone: "bad" });
  if (held(trace.rowCount)) fields.push({ label: "Rows Returned", value: String(trace.rowCount) });
  if (held(trace.objectKey)) fields.push({ label: "Object Key", value: String(trace.objectKey) });
  if (held(trace.contentLength)) fields.push({ label: "Content Size", value: formatSize(Number(trace.contentLength)) });
  if (held(trace.doId)) fields.push({ label: "Durable Object ID", value: String(trace.doId), wide: true });
  if (held(trace.model)) fields.push({ label: "AI Model", value: String(trace.model), wide: true });
  if (held(trace.inputTokens)) fields.push({ label: "Input Tokens", value: Number(trace.inputTokens).toLocaleString() });
  if (held(trace.outputTokens)) fields.push({ label: "Output Tokens", value: Number(trace.outputTokens).toLocaleString() });
  return fields;
}
