import { useEffect, useState } from "react";
import { invoke } from "./lib/bridge";

type Load = { state: "loading" } | { state: "done"; text: string } | { state: "failed"; text: string };

function useCommand(cmd: string): Load {
  const [load, setLoad] = useState<Load>({ state: "loading" });
  useEffect(() => {
    let live = true;
    invoke<unknown>(cmd)
      .then((value) => live && setLoad({ state: "done", text: String(value) }))
      .catch((error: unknown) => live && setLoad({ state: "failed", text: String(error) }));
    return () => {
      live = false;
    };
  }, [cmd]);
  return load;
}

function shown(load: Load): string {
  return load.state === "loading" ? "..." : load.text;
}

export default function App() {
  const version = useCommand("plugin:app|version");
  const name = useCommand("plugin:app|name");
  return (
    <main className="flex h-full flex-col items-center justify-center gap-3 bg-gray-50 font-sans text-gray-900 dark:bg-gray-950 dark:text-gray-100">
      <img src="/favicon.svg" alt="" className="h-16 w-16" />
      <h1 className="text-3xl font-semibold">Tollbrook</h1>
      <p className="text-sm text-gray-500">Local development dashboard for Cloudflare Workers</p>
      <p className="font-mono text-sm" data-testid="version">
        v{version.state === "failed" ? "0.0.0" : shown(version)}
      </p>
      <p className="font-mono text-sm" data-testid="backend-result">
        {name.state === "failed" ? `Error: ${name.text}` : `Backend: ${shown(name)}`}
      </p>
    </main>
  );
}
