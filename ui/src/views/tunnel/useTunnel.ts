import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useToast } from "../../components/toast/toastContext";
import { checkCloudflaredInstalled, getTunnelStatus, startTunnel, stopTunnel } from "../../lib/commands";
import { failureText } from "../../lib/errors";
import { loadPerMount, queryKeys } from "../../lib/queryKeys";
import { inactiveTunnel, isEstablishing } from "./types";
import type { TunnelStatus } from "./types";

const POLL_MS = 1000;

// Whether cloudflared is installed; a failed check counts as not installed.
export function useCloudflared() {
  return useQuery({
    queryKey: queryKeys.cloudflaredInstalled,
    queryFn: () => checkCloudflaredInstalled().catch(() => false),
    ...loadPerMount,
  });
}

// The project's tunnel record: loaded when the view opens, asked for once a
// second while the tunnel is establishing, and replaced by start and stop.
export function useTunnel(projectPath: string) {
  const queryClient = useQueryClient();
  const { showToast } = useToast();
  const [busy, setBusy] = useState(false);
  const key = queryKeys.tunnelStatus(projectPath);

  const query = useQuery({
    queryKey: key,
    queryFn: async () => {
      try {
        return await getTunnelStatus<TunnelStatus>(projectPath);
      } catch (error) {
        console.error("Failed to poll tunnel status:", error);
        throw error;
      }
    },
    retry: false,
    refetchInterval: (q) => (isEstablishing(q.state.data) ? POLL_MS : false),
    ...loadPerMount,
  });

  const show = (record: TunnelStatus) => queryClient.setQueryData(key, record);

  const start = async () => {
    setBusy(true);
    try {
      const record = await startTunnel<TunnelStatus>(projectPath);
      show(record);
      if (record.error) showToast("error", `Failed to start tunnel: ${record.error}`);
      else showToast("success", "Tunnel starting...");
    } catch (error) {
      console.error("Failed to start tunnel:", error);
      showToast("error", `Failed to start tunnel: ${failureText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  const stop = async () => {
    setBusy(true);
    try {
      await stopTunnel(projectPath);
      show(inactiveTunnel);
      showToast("success", "Tunnel stopped");
    } catch (error) {
      console.error("Failed to stop tunnel:", error);
      showToast("error", `Failed to stop tunnel: ${failureText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  const refresh = async () => {
    const result = await query.refetch();
    if (result.error) console.error("Failed to refresh status:", result.error);
  };

  return { record: query.data, busy, refreshing: query.isFetching, start, stop, refresh };
}
