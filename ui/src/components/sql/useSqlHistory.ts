import { useCallback, useEffect, useState } from "react";
import { addToHistory, loadHistory, saveHistory } from "./history";
import type { SqlHistoryEntry } from "./history";

// The history of one storage key, read again whenever the key changes.
export function useSqlHistory(storageKey: string) {
  const [entries, setEntries] = useState<SqlHistoryEntry[]>(() => loadHistory(storageKey));
  useEffect(() => setEntries(loadHistory(storageKey)), [storageKey]);
  const update = useCallback(
    (next: (current: SqlHistoryEntry[]) => SqlHistoryEntry[]) =>
      setEntries((current) => {
        const changed = next(current);
        saveHistory(storageKey, changed);
        return changed;
      }),
    [storageKey],
  );
  return {
    entries,
    record: (query: string) => update((current) => addToHistory(current, query)),
    clear: () => update(() => []),
  };
}
