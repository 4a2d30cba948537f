import { AlarmClock } from "lucide-react";
import { alarmCountdown } from "./inspector";
import type { DOAlarm } from "./records";

export function AlarmsTab({ alarm }: { alarm: DOAlarm | null }) {
  const time = alarm?.scheduled_time;
  if (time === null || time === undefined || time === 0) {
    return (
      <div className="p-8 text-center">
        <p className="text-sm font-medium">No alarm scheduled</p>
        <p className="mt-1 text-xs text-gray-500">Use storage.setAlarm() in your DO to schedule one</p>
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-start gap-3 rounded-xl border border-lavender bg-lavender-light p-4">
        <AlarmClock className="mt-0.5 h-5 w-5 text-lavender-dark" />
        <div>
          <div className="font-semibold text-lavender-darker">Alarm Scheduled</div>
          <div className="mt-1 text-sm">Fires at: {new Date(time).toLocaleString()}</div>
          <div className="mt-0.5 text-sm font-medium">{alarmCountdown(time, Date.now())}</div>
        </div>
      </div>
      <p className="text-xs text-gray-500">
        Alarm will trigger the alarm() handler in your Durable Object when it fires.
      </p>
    </div>
  );
}
