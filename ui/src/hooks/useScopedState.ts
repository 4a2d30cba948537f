import { useCallback, useState } from "react";

type Update<T> = T | ((current: T) => T);

// State that belongs to one scope (a project, a database): under another
// scope it reads as `initial`, so a value picked in one never shows in the next.
// `T` must not itself be a function.
export function useScopedState<T>(scope: string, initial: T): [T, (next: Update<T>) => void] {
  const [held, setHeld] = useState<{ scope: string; value: T }>({ scope, value: initial });
  const value = held.scope === scope ? held.value : initial;
  const set = useCallback(
    (next: Update<T>) =>
      setHeld((now) => {
        const current = now.scope === scope ? now.value : initial;
        return { scope, value: typeof next === "function" ? (next as (current: T) => T)(current) : next };
      }),
    // `initial` is a constant of the caller's.
    [scope],
  );
  return [value, set];
}
