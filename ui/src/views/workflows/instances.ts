import { AlertCircle, CheckCircle2, Clock, Hourglass, Loader2, PauseCircle, XCircle } from "lucide-react";
import type { LucideIcon } from "lucide-react";

export interface WorkflowStatus {
  status: string;
  output: unknown;
  error: string | null;
}

export interface WorkflowInstance {
  id: string;
  binding: string;
  createdAt: number;
  status: WorkflowStatus;
}

export interface WorkflowInstancesPage {
  instances: WorkflowInstance[];
  total: number;
  has_more: boolean;
}

export const PAGE_SIZE = 5;

export function samplePayload(binding: string, now = Date.now()): string {
  if (binding === "ORDER_WORKFLOW") {
    return JSON.stringify({ orderId: `order-${now}`, userId: "user-123", items: [{ productId: "prod-1", quantity: 2 }] }, null, 2);
  }
  if (binding === "EMAIL_WORKFLOW") {
    return JSON.stringify(
      {
        campaignId: `campaign-${now}`,
        campaignName: "Test Campaign",
        recipients: ["test@example.com"],
        subject: "Test Email",
        template: "welcome",
        simulateError: false,
      },
      null,
      2,
    );
  }
  return "{}";
}

export interface StatusLook {
  label: string;
  className: string;
  icon: LucideIcon;
  spin?: boolean;
}

// Every status the runtime reports has its own label and colour.
const LOOKS: Record<string, StatusLook> = {
  complete: { label: "complete", className: "bg-green-100 text-green-700", icon: CheckCircle2 },
  running: { label: "running", className: "bg-lavender-light text-lavender-dark", icon: Loader2, spin: true },
  paused: { label: "paused", className: "bg-coral-light text-coral-dark", icon: PauseCircle },
  errored: { label: "errored", className: "bg-red-100 text-red-700", icon: XCircle },
  terminated: { label: "terminated", className: "bg-red-200 text-red-900", icon: XCircle },
  queued: { label: "queued", className: "bg-purple-100 text-purple-700", icon: Clock },
  waiting: { label: "waiting", className: "bg-amber-100 text-amber-700", icon: Hourglass },
  waitingForPause: { label: "waiting for pause", className: "bg-orange-100 text-orange-700", icon: Hourglass },
};

export function statusLook(status: string): StatusLook {
  return LOOKS[status] ?? { label: status, className: "bg-gray-100 text-gray-600", icon: AlertCircle };
}

export function formatRelativeTime(t: number, now = Date.now()): string {
  const age = now - t;
  if (age < 60_000) return "Just now";
  if (age < 3_600_000) return `${Math.floor(age / 60_000)}m ago`;
  if (age < 86_400_000) return `${Math.floor(age / 3_600_000)}h ago`;
  return new Date(t).toLocaleString();
}

// A refresh of the first page: new instances on top in their order, known
// ones replaced in place, the rest kept where they are.
export function mergeRefresh(list: WorkflowInstance[], returned: WorkflowInstance[]): WorkflowInstance[] {
  const known = new Set(list.map((instance) => instance.id));
  const fresh = new Map(returned.map((instance) => [instance.id, instance]));
  const added = returned.filter((instance) => !known.has(instance.id));
  return [...added, ...list.map((instance) => fresh.get(instance.id) ?? instance)];
}

export function visibleInstances(list: WorkflowInstance[], binding: string, search: string): WorkflowInstance[] {
  const needle = search.toLowerCase();
  return list.filter(
    (instance) => instance.binding === binding && (needle === "" || instance.id.toLowerCase().includes(needle)),
  );
}
