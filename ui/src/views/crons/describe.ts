const DAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

const NAMED: Record<string, string> = {
  "* * * * *": "Every minute",
  "0 * * * *": "Every hour",
  "0 0 * * *": "Every day at midnight",
  "0 0 * * 0": "Every Sunday at midnight",
  "0 0 1 * *": "First day of every month",
};

const pad = (field: string) => field.padStart(2, "0");

// A cron expression in plain English; anything it cannot read, as written.
export function describeCronSchedule(schedule: string): string {
  const named = NAMED[schedule];
  if (named) return named;
  const fields = schedule.trim().split(/\s+/);
  if (fields.length !== 5) return schedule;
  const [minute, hour, day, month, weekday] = fields as [string, string, string, string, string];
  const rest = (...values: string[]) => values.every((value) => value === "*");
  if (minute.startsWith("*/") && rest(hour, day, month, weekday)) return `Every ${minute.slice(2)} minutes`;
  if (minute === "0" && hour.startsWith("*/") && rest(day, month, weekday)) return `Every ${hour.slice(2)} hours`;
  if (minute !== "*" && hour !== "*") {
    if (rest(day, month, weekday)) return `Daily at ${pad(hour)}:${pad(minute)} UTC`;
    if (rest(day, month)) {
      const index = Number.parseInt(weekday, 10);
      const name = Number.isNaN(index) ? undefined : DAYS[index];
      return `${name ?? weekday}s at ${pad(hour)}:${pad(minute)} UTC`;
    }
  }
  return schedule;
}
