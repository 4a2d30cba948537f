type Level = "debug" | "info" | "warn" | "error";

const rank: Record<Level, number> = { debug: 0, info: 1, warn: 2, error: 3 };
const colour: Record<Level, string> = {
  debug: "#6b7280",
  info: "#3b82f6",
  warn: "#f59e0b",
  error: "#ef4444",
};
const minimumLevel: Level = "warn";

export type LogFn = (message: string, data?: unknown) => void;
export interface Logger {
  debug: LogFn;
  info: LogFn;
  warn: LogFn;
  error: LogFn;
}

export function logLine(context: string, message: string, now: Date = new Date()): string {
  const time = now.toISOString().slice(11, 19);
  const scope = context ? `[${context}] ` : "";
  return `${time} ${scope}${message}`;
}

function sink(level: Level): (...args: unknown[]) => void {
  if (level === "error") return console.error;
  if (level === "warn") return console.warn;
  return console.log;
}

export function createLogger(context: string): Logger {
  const at =
    (level: Level): LogFn =>
    (message, ...data) => {
      if (rank[level] < rank[minimumLevel]) return;
      const args: unknown[] = [`%c${logLine(context, message)}`, `color: ${colour[level]}`];
      if (data.length > 0) args.push(data[0]);
      sink(level)(...args);
    };
  return { debug: at("debug"), info: at("info"), warn: at("warn"), error: at("error") };
}
