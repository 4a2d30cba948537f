// Message templates, the sent log and record times of the queues view.

const json = (value: unknown) => JSON.stringify(value, null, 2);

export const DEFAULT_MESSAGE = json({ type: "test", data: {} });

export const TEMPLATES: ReadonlyArray<{ name: string; text: string }> = [
  { name: "Empty Object", text: "{\n  \n}" },
  { name: "Test Event", text: json({ type: "test", timestamp: "2024-01-01T00:00:00Z" }) },
  { name: "User Action", text: json({ type: "user_action", userId: "user_123", action: "click", metadata: {} }) },
  { name: "Webhook Payload", text: json({ event: "webhook", source: "external", data: { id: "123", payload: {} } }) },
];

export interface SentMessage {
  queue: string;
  message: string;
  timestamp: number;
}

export const SENT_LOG_LIMIT = 50;

export function withSent(log: SentMessage[], record: SentMessage): SentMessage[] {
  return [record, ...log].slice(0, SENT_LOG_LIMIT);
}

const pad = (n: number) => String(n).padStart(2, "0");

// Today: HH:MM:SS; another day: "Jan 5 14:03", local time.
export function recordTime(timestampMs: number, now = new Date()): string {
  const date = new Date(timestampMs);
  const hm = `${pad(date.getHours())}:${pad(date.getMinutes())}`;
  if (date.toDateString() === now.toDateString()) return `${hm}:${pad(date.getSeconds())}`;
  return `${date.toLocaleDateString(undefined, { month: "short", day: "numeric" })} ${hm}`;
}
