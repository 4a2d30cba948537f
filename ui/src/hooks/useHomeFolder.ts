import { useQuery } from "@tanstack/react-query";
import { homeFolder } from "../lib/homeFolder";
import { queryKeys } from "../lib/queryKeys";

// Asked once per run: the home folder does not move while the app is open.
export function useHomeFolder(): string | null {
  const { data } = useQuery({ queryKey: queryKeys.homeFolder, queryFn: homeFolder, staleTime: Infinity, gcTime: Infinity });
  return data ?? null;
}
