import { useCallback, useLayoutEffect, useRef } from "react";

// One function for the component's lifetime that calls the latest `fn`, so a
// memoised child given it does not render again when its owner does.
export function useStableCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  useLayoutEffect(() => {
    latest.current = fn;
  });
  return useCallback((...args: A) => latest.current(...args), []);
}
