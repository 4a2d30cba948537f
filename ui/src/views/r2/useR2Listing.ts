import { useInfiniteQuery, useQueryClient } from "@tanstack/react-query";
import { firstLoadError } from "../../components/ui/LoadFailure";
import { r2List } from "../../lib/commands";
import { queryKeys } from "../../lib/queryKeys";
import { pageItems } from "./r2";
import type { R2Item, R2ListResult } from "./r2";

interface Page {
  items: R2Item[];
  cursor?: string;
  truncated: boolean;
}

// One folder's listing (with the filter), page by page.
export function useR2Listing(projectPath: string, bucket: string | null, prefix: string | undefined, delimiter: string | undefined) {
  const queryClient = useQueryClient();
  const queryKey = queryKeys.r2Listing(projectPath, bucket ?? "", prefix ?? "", delimiter ?? "");
  const query = useInfiniteQuery({
    queryKey,
    queryFn: async ({ pageParam }): Promise<Page> => {
      try {
        const page = await r2List<R2ListResult>(projectPath, bucket ?? "", { prefix, cursor: pageParam, delimiter });
        return { items: pageItems(page), cursor: page.cursor, truncated: page.truncated };
      } catch (error) {
        console.error("Failed to fetch files:", error);
        throw error;
      }
    },
    initialPageParam: undefined as string | undefined,
    getNextPageParam: (last: Page) => (last.truncated && last.cursor ? last.cursor : undefined),
    enabled: bucket !== null,
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
  });
  return {
    items: query.data?.pages.flatMap((p) => p.items) ?? [],
    loading: query.isLoading,
    // A failed first page; a failed later page keeps the pages listed.
    error: firstLoadError(query),
    loadingMore: query.isFetchingNextPage,
    hasMore: query.hasNextPage,
    loadMore: () => void query.fetchNextPage(),
    reload: () => queryClient.resetQueries({ queryKey }),
  };
}
