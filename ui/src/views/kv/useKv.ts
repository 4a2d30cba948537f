import { useInfiniteQuery, useQueryClient } from "@tanstack/react-query";
import type { InfiniteData } from "@tanstack/react-query";
import { kvGet, kvList } from "../../lib/commands";
import { queryKeys } from "../../lib/queryKeys";
import { readValue } from "./kv";
import type { KvEntry, KvListResult } from "./kv";

interface KvPage {
  entries: KvEntry[];
  cursor?: string;
  complete: boolean;
}

async function listPage(projectPath: string, namespace: string, prefix: string, cursor?: string): Promise<KvPage> {
  const page = await kvList<KvListResult>(projectPath, namespace, prefix === "" ? undefined : prefix, cursor);
  const entries = await Promise.all(
    page.keys.map(async ({ name }): Promise<KvEntry> => {
      try {
        return { key: name, value: readValue(await kvGet(projectPath, namespace, name)) };
      } catch {
        return { key: name, value: { kind: "error" } };
      }
    }),
  );
  return { entries, cursor: page.cursor, complete: page.list_complete };
}

// The listed entries of one namespace and prefix, page by page.
export function useKvEntries(projectPath: string, namespace: string | null, prefix: string) {
  const queryClient = useQueryClient();
  const queryKey = queryKeys.kvEntries(projectPath, namespace ?? "", prefix);
  const query = useInfiniteQuery({
    queryKey,
    queryFn: async ({ pageParam }) => {
      try {
        return await listPage(projectPath, namespace ?? "", prefix, pageParam);
      } catch (error) {
        console.error("Failed to fetch entries:", error);
        if (pageParam === undefined) return { entries: [], complete: true };
        throw error;
      }
    },
    initialPageParam: undefined as string | undefined,
    getNextPageParam: (last: KvPage) => (last.complete || !last.cursor ? undefined : last.cursor),
    enabled: namespace !== null,
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
  });
  const entries = query.data?.pages.flatMap((p) => p.entries) ?? [];
  // Edits and deletions change the listed pages in place.
  const edit = (change: (entries: KvEntry[]) => KvEntry[]) =>
    queryClient.setQueryData<InfiniteData<KvPage, string | undefined>>(queryKey, (data) =>
      data ? { ...data, pages: data.pages.map((p) => ({ ...p, entries: change(p.entries) })) } : data,
    );
  return {
    entries,
    loading: query.isLoading,
    loadingMore: query.isFetchingNextPage,
    hasMore: query.hasNextPage,
    loadMore: () => void query.fetchNextPage(),
    reload: () => queryClient.resetQueries({ queryKey }),
    edit,
  };
}
