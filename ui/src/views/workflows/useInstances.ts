import { useQuery } from "@tanstack/react-query";
import { workflowListInstances } from "../../lib/commands";
import { queryKeys } from "../../lib/queryKeys";
import { PAGE_SIZE } from "./instances";
import type { WorkflowInstancesPage } from "./instances";

export const REFRESH_MS = 3000;

// The first page of a binding's instances, read now and every 3 s while enabled.
export function useFirstPage(projectPath: string, binding: string | null, enabled: boolean) {
  return useQuery({
    queryKey: queryKeys.workflowInstances(projectPath, binding ?? ""),
    queryFn: () => workflowListInstances<WorkflowInstancesPage>(projectPath, binding ?? "", PAGE_SIZE, 0),
    enabled: enabled && binding !== null,
    refetchInterval: REFRESH_MS,
    retry: false,
    gcTime: 0,
  });
}

export const loadPage = (projectPath: string, binding: string, offset: number) =>
  workflowListInstances<WorkflowInstancesPage>(projectPath, binding, PAGE_SIZE, offset);
