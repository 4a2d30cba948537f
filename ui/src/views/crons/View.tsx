import { Check, Clock, Play } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { isUsable } from "../../components/devserver/records";
import { useToast } from "../../components/toast/toastContext";
import { Badge } from "../../components/ui/Badge";
import { Button } from "../../components/ui/Button";
import { EmptyState } from "../../components/ui/EmptyState";
import { Spinner } from "../../components/ui/Spinner";
import { triggerCron } from "../../lib/commands";
import { failureText } from "../../lib/errors";
import { selectActiveStatus, useProjectStore } from "../../stores/projectStore";
import type { ViewProps } from "../types";
import { describeCronSchedule } from "./describe";

type TriggerState = "loading" | "success";

export default function CronTriggersView({ project }: ViewProps) {
  const live = isUsable(useProjectStore(selectActiveStatus));
  const { showToast } = useToast();
  const [states, setStates] = useState<Record<string, TriggerState>>({});
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const schedules = project.bindings.cronTriggers;
  if (schedules.length === 0) {
    return (
      <EmptyState
        icon={Clock}
        title="No Cron Triggers"
        description="Add cron triggers to your wrangler.toml configuration to schedule recurring tasks."
        codeExample={'[triggers]\ncrons = ["0 * * * *", "0 0 * * *"]'}
      />
    );
  }

  const setState = (schedule: string, state: TriggerState | null) =>
    setStates((all) => {
      const next = { ...all };
      if (state === null) delete next[schedule];
      else next[schedule] = state;
      return next;
    });

  const trigger = async (schedule: string) => {
    if (!live) {
      showToast("error", "Worker not running - start the worker to trigger cron jobs");
      return;
    }
    setState(schedule, "loading");
    try {
      await triggerCron(project.path, schedule);
      setState(schedule, "success");
      showToast("success", `Cron triggered: "${schedule}"`);
      timers.current.push(setTimeout(() => setState(schedule, null), 2000));
    } catch (error) {
      setState(schedule, null);
      showToast("error", `Trigger failed: ${failureText(error)}`);
    }
  };

  return (
    <div className="flex h-full flex-col">
      <header className="border-b border-gray-200 px-6 py-3 text-sm font-semibold">Cron Triggers</header>
      <div className="overflow-auto p-6">
        <div className="mb-3 flex items-center gap-2 text-xs font-semibold uppercase tracking-wide text-gray-500">
          <Clock className="h-3.5 w-3.5" /> Schedules <Badge variant="secondary">{schedules.length}</Badge>
        </div>
        <div className="divide-y divide-gray-100 rounded-lg border border-gray-200">
          {schedules.map(({ schedule }, index) => {
            const state = states[schedule];
            return (
              <div key={`${schedule}-${index}`} data-testid="cron-row" className="flex items-center gap-4 px-4 py-3">
                <div className="min-w-0 flex-1">
                  <div className="flex items-center gap-2 font-mono text-sm">
                    {schedule}
                    {state === "success" && <Check className="h-4 w-4 text-green-600" />}
                  </div>
                  <div className="truncate text-xs text-gray-500">{describeCronSchedule(schedule)}</div>
                </div>
                <Button
                  variant="ghost"
                  size="sm"
                  className={state === "success" ? "text-green-600" : undefined}
                  disabled={!live || state === "loading"}
                  onClick={() => void trigger(schedule)}
                >
                  {state === "loading" ? (
                    <Spinner className="h-3.5 w-3.5" />
                  ) : state === "success" ? (
                    <Check className="h-3.5 w-3.5" />
                  ) : (
                    <Play className="h-3.5 w-3.5" />
                  )}
                  {state === "success" ? "Triggered" : "Trigger"}
                </Button>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
