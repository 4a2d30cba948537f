import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { firstLoadError } from "../../components/ui/LoadFailure";
import { doListInstances } from "../../lib/commands";
import { queryKeys } from "../../lib/queryKeys";
import { mergeRefreshed } from "./inspector";
import type { DOInstance } from "./records";

const REFRESH_MS = 3000;

// The instances of one class: loaded whole when the class or project changes,
// then every 3 s only new instances are added in front.
export function useInstances(projectPath: string, className: string | null, live: boolean) {
  const [instances, setInstances] = useState<DOInstance[]>([]);
  const loaded = useRef(false);
  const query = useQuery({
    queryKey: queryKeys.doInstances(projectPath, className ?? ""),
    enabled: className !== null,
    queryFn: async () => {
      try {
        const all = await doListInstances<DOInstance[]>(projectPath);
        return all.filter((instance) => instance.class_name === className);
      } catch (error) {
        console.error(loaded.current ? "Failed to soft refresh instances:" : "Failed to load instances:", error);
        throw error;
      }
    },
    refetchInterval: live ? REFRESH_MS : false,
    refetchIntervalInBackground: true,
    retry: false,
    staleTime: 0,
    gcTime: 0,
  });

  useEffect(() => {
    loaded.current = false;
    setInstances([]);
  }, [projectPath, className]);

  const { data, isError, isLoading } = query;
  useEffect(() => {
    if (data === undefined) {
      if (isError && !loaded.current) setInstances([]);
      return;
    }
    if (!loaded.current) {
      loaded.current = true;
      setInstances(data);
    } else {
      setInstances((previous) => mergeRefreshed(previous, data));
    }
  }, [data, isError]);

  return {
    instances,
    fetched: data,
    loading: isLoading,
    error: firstLoadError(query),
    refreshing: query.isFetching && !query.isLoading,
  };
}
