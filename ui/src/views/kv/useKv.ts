import { infiniteQueryOptions, useInfiniteQuery, useQueryClient } from "@tanstack/react-query";
import type { InfiniteData } from "@tanstack/react-query";
import { useMemo } from "react";
import { kvGet, kvList } from "../../lib/commands";
import { firstLoadError } from "../../components/ui/LoadFailure";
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

function changedPage(page: KvPage, change: (entries: KvEntry[]) => KvEntry[]): KvPage {
  const entries = change(page.entries);
  const same = entries.length === page.entries.length && entries.every((e, i) => e === page.entries[i]);
  return same ? page : { ...page, entries };
}

// The listed entries of one namespace and prefix, page by page.
export function useKvEntries(projectPath: string, namespace: string | null, prefix: string) {
  const queryClient = useQueryClient();
  const queryKey = queryKeys.kvEntries(projectPath, namespace ?? "", prefix);
  const options = infiniteQueryOptions({
    queryKey,
    queryFn: async ({ pageParam }) => {
      try {
        return await listPage(projectPath, namespace ?? "", prefix, pageParam);
      } catch (error) {
        console.error("Failed to fetch entries:", error);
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
  // The first page is asked for while the view first draws rather than after
  // it is on screen, as the query itself would.
  if (namespace !== null && !queryClient.getQueryState(queryKey)) void queryClient.prefetchInfiniteQuery(options);
  const query = useInfiniteQuery(options);
  // Each page keeps its array while nothing in it changes, so the view
  // draws only pages that did.
  const listed = query.data?.pages;
  const pages = useMemo(() => listed?.map((p) => p.entries) ?? [], [listed]);
  const entries = useMemo(() => pages.flat(), [pages]);
  // Edits and deletions change the listed pages in place.
  const edit = (change: (entries: KvEntry[]) => KvEntry[]) =>
    queryClient.setQueryData<InfiniteData<KvPage, string | undefined>>(queryKey, (data) =>
      data ? { ...data, pages: data.pages.map((p) => changedPage(p, change)) } : data,
    );
  return {
    entries,
    pages,
    loading: query.isLoading,
    // A failed first page; a failed later page keeps the pages listed.
    error: firstLoadError(query),
    loadingMore: query.isFetchingNextPage,
    hasMore: query.hasNextPage,
    loadMore: () => void query.fetchNextPage(),
    reload: () => queryClient.resetQueries({ queryKey }),
    edit,
  };
}
