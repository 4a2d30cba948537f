// The KV view's pure rules: what a read value is and how it is shown.

export interface KvListResult {
  keys: Array<{ name: string; expiration?: number; metadata?: unknown }>;
  cursor?: string;
  list_complete: boolean;
}

// A listed value. Only a text value can be edited: a failed read, a value
// that is not valid text, or one too large for a text box is shown as such
// and never written back from what the box holds.
export type KvValue =
  | { kind: "text"; text: string }
  | { kind: "binary" }
  | { kind: "large"; length: number }
  | { kind: "error" };

export interface KvEntry {
  key: string;
  value: KvValue;
}

export const EDIT_LIMIT = 512 * 1024;

// The runtime reads values as text; bytes that are not UTF-8 come back as
// U+FFFD, and control characters other than tab and line breaks mean bytes.
const binaryMarks = /[\uFFFD\u0000-\u0008\u000B\u000C\u000E-\u001F]/;

export function readValue(value: unknown): KvValue {
  const text = typeof value === "string" ? value : JSON.stringify(value ?? null);
  if (binaryMarks.test(text)) return { kind: "binary" };
  if (text.length > EDIT_LIMIT) return { kind: "large", length: text.length };
  return { kind: "text", text };
}

export function valueLabel(value: KvValue): string {
  switch (value.kind) {
    case "text":
      return value.text.length > 100 ? `${value.text.slice(0, 100)}...` : value.text;
    case "binary":
      return "(binary value)";
    case "large":
      return `(large value, ${value.length.toLocaleString()} characters)`;
    default:
      return "<error>";
  }
}

export const editable = (value: KvValue) => value.kind === "text";

export const deletedMessage = (count: number) => `${count} keys deleted`;

export const bulkDeleteDescription = (count: number) =>
  `This will permanently delete ${count} selected key${count === 1 ? "" : "s"} from the namespace. This action cannot be undone.`;
