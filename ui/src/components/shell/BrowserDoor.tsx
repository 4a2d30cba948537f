import { KeyRound } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { transport } from "../../lib/bridge";
import { failureText } from "../../lib/errors";

type DoorState = "checking" | "open" | "locked";

// The loopback server refuses the bridge without this run's token; it says so
// with this text.
export function isTokenRefusal(failure: unknown): boolean {
  return failureText(failure).startsWith("unauthorized");
}

// In browser mode, asks the backend once whether the page's token opens the
// door, so a link without it, or one from an earlier run, explains itself
// instead of showing an app whose every action fails.
export function BrowserDoor({ children }: { children: ReactNode }) {
  const bridge = transport();
  const [state, setState] = useState<DoorState>(bridge.kind === "http" ? "checking" : "open");
  useEffect(() => {
    if (state !== "checking") return;
    bridge.invoke("plugin:app|version", {}).then(
      () => setState("open"),
      (failure: unknown) => setState(isTokenRefusal(failure) ? "locked" : "open"),
    );
  }, [bridge, state]);
  if (state === "checking") return null;
  if (state === "open") return <>{children}</>;
  return (
    <div className="flex h-full items-center justify-center overflow-auto p-8">
      <div role="alert" className="flex max-w-lg flex-col items-center gap-3 text-center">
        <KeyRound className="h-8 w-8 text-coral-dark" />
        <h1 className="text-2xl font-semibold">Open Tollbrook with its link</h1>
        <p className="text-sm text-gray-700">
          This address only answers the link Tollbrook printed when it started, which carries this run's
          token (<span className="font-mono">http://127.0.0.1:PORT/?token=…</span>). The page was opened without
          it, or with the token of an earlier run: each start makes a new one.
        </p>
        <p className="text-sm text-gray-700">
          Open the link from the terminal where Tollbrook is running.
        </p>
      </div>
    </div>
  );
}
