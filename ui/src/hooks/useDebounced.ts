import { useEffect, useState } from "react";

// `value`, settled: it follows `value` once it has not changed for `delayMs`.
// Leaving cancels a pending change.
export function useDebounced<T>(value: T, delayMs = 300): [T, (now: T) => void] {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delayMs);
    return () => clearTimeout(timer);
  }, [value, delayMs]);
  return [settled, setSettled];
}
