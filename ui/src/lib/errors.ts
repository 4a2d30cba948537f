const unknownError = "An unknown error occurred";

// Error and log texts shown on the page are cut here, so a huge error body
// cannot freeze it.
export const SHOWN_TEXT_LIMIT = 4096;
export const TRUNCATED_MARKER = "\n\u2026 truncated";

export function capShownText(text: string, limit = SHOWN_TEXT_LIMIT): string {
  return text.length <= limit ? text : text.slice(0, limit) + TRUNCATED_MARKER;
}

// The plain failure text: an error object's message, else the value as text
// (a backend failure is already its display text).
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  if (typeof failure === "object" && failure !== null) {
    try {
      return JSON.stringify(failure);
    } catch {
      return String(failure);
    }
  }
  return String(failure);
}

function rawText(failure: unknown): string | null {
  if (failure === null || failure === undefined) return null;
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "object") {
    const record = failure as Record<string, unknown>;
    if (typeof record.message === "string") return record.message;
    if (typeof record.error === "string") return record.error;
  }
  return null;
}

const qualifiedName = /^(\w+\.\w+)/;

function constraintName(text: string, marker: string): string | null {
  const at = text.indexOf(`${marker}: `);
  if (at < 0) return null;
  return qualifiedName.exec(text.slice(at + marker.length + 2))?.[1] ?? null;
}

// The runtime's message without its D1_ERROR prefix and SQLITE_ code.
export function stripD1Error(text: string): string {
  const lines = text.split("\n");
  const index = lines.findIndex((line) => line.includes("D1_ERROR:"));
  if (index >= 0) {
    const line = lines[index] ?? "";
    const after = line.slice(line.lastIndexOf("D1_ERROR:") + "D1_ERROR:".length);
    lines[index] = after.replace(/^\s+/, "");
  }
  const joined = lines.join("\n");
  // The first ":" before a SQLITE_ code goes, with the rest of its line.
  return joined.replace(/:\s*SQLITE_[^\n]*/, "");
}

function mapText(text: string): string {
  if (text.includes("FOREIGN KEY constraint failed")) {
    return "Cannot complete: a foreign key constraint was violated";
  }
  if (text.includes("UNIQUE constraint failed")) {
    const name = constraintName(text, "UNIQUE constraint failed");
    return name
      ? `Cannot complete: ${name} must be unique`
      : "Cannot complete: a unique constraint was violated";
  }
  if (text.includes("NOT NULL constraint failed")) {
    const name = constraintName(text, "NOT NULL constraint failed");
    return name
      ? `Cannot complete: ${name} is required`
      : "Cannot complete: a required field is missing";
  }
  if (text.includes("D1_ERROR")) return stripD1Error(text);
  if (text.includes("fetch") || text.includes("network")) {
    return "Network error: please check your connection";
  }
  if (text.includes("connection refused") || text.includes("ECONNREFUSED")) {
    return "Could not connect to the service";
  }
  if (text.includes("timeout") || text.includes("ETIMEDOUT")) {
    return "The request timed out. Please try again.";
  }
  return text;
}

// The text shown to the user for any failure value.
export function getErrorMessage(failure: unknown): string {
  const text = rawText(failure);
  return text === null ? unknownError : mapText(text);
}
