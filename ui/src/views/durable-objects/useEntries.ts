import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { doGetAlarm, doGetSqlTables, doGetStorage } from "../../lib/commands";
import { queryKeys } from "../../lib/queryKeys";
import type { DOAlarm, DOSqlTable, DOStorageEntry } from "./records";

export interface InstanceRef {
  projectPath: string;
  className: string;
  instanceId: string;
}

// Entries, alarm and SQL tables of the selected instance; loaded on selection
// and on reload, never polled. A failed load shows no entries and keeps the alarm.
export function useEntries(ref: InstanceRef | null) {
  const [alarm, setAlarm] = useState<DOAlarm | null>(null);
  const query = useQuery({
    queryKey: ref ? queryKeys.doStorage(ref.projectPath, ref.className, ref.instanceId) : ["do-storage-none"],
    enabled: ref !== null,
    queryFn: async () => {
      if (!ref) return { entries: [] as DOStorageEntry[], alarm: null, sqlTables: [] as DOSqlTable[] };
      try {
        const entries = await doGetStorage<DOStorageEntry[]>(ref);
        const loadedAlarm = await doGetAlarm<DOAlarm>(ref);
        const sqlTables = await doGetSqlTables<DOSqlTable[]>(ref);
        return { entries, alarm: loadedAlarm, sqlTables };
      } catch (error) {
        console.error("Failed to load storage:", error);
        throw error;
      }
    },
    retry: false,
    staleTime: Infinity,
    gcTime: 0,
  });
  const loadedAlarm = query.data?.alarm;
  useEffect(() => {
    if (loadedAlarm !== undefined) setAlarm(loadedAlarm);
  }, [loadedAlarm]);
  return {
    entries: query.isError ? [] : (query.data?.entries ?? []),
    sqlTables: query.isError ? [] : (query.data?.sqlTables ?? []),
    alarm,
    loading: query.isFetching,
    reload: () => void query.refetch(),
  };
}
