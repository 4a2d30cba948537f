import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { clearQueueLogs, getQueueLogs } from "../../lib/commands";
import { queryKeys } from "../../lib/queryKeys";

export interface ReceivedMessage {
  id: string;
  timestamp: number;
  queue: string;
  messageId: string;
  body: string;
  attempts: number;
}

interface QueueLogs {
  messages: ReceivedMessage[];
  total: number;
}

export const QUEUE_LOG_POLL_MS = 3000;

// The consumer log of one queue, read now and every 3 s while `enabled`; a
// failed read keeps the last list.
export function useQueueLogs(projectPath: string, queueName: string | null, enabled: boolean) {
  return useQuery({
    queryKey: queryKeys.queueLogs(projectPath, queueName ?? ""),
    queryFn: async () => {
      try {
        const logs = await getQueueLogs<QueueLogs>(projectPath, 100, queueName ?? undefined);
        return logs.messages;
      } catch (error) {
        console.error("Failed to load queue logs:", error);
        throw error;
      }
    },
    enabled: enabled && queueName !== null,
    refetchInterval: QUEUE_LOG_POLL_MS,
    retry: false,
    gcTime: 0,
  });
}

export function useClearQueueLogs(projectPath: string) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: () => clearQueueLogs(projectPath),
    onSuccess: () => client.setQueriesData({ queryKey: queryKeys.queueLogsOf(projectPath) }, []),
  });
}
