import { AlertTriangle, ChevronRight, Sigma } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import { Link } from "react-router";
import { useProjectStore } from "../../stores/projectStore";
import { cn } from "../../components/ui/cn";
import type { ViewProps } from "../types";
import { BINDING_KINDS, DASHBOARD_TOOLS, statCards } from "./bindingKinds";

const tints = ["bg-coral-light text-coral-dark", "bg-green-50 text-green-700", "bg-lavender-light text-lavender-darker", "bg-coral-light text-coral-dark"];

function StatCard({ label, count, icon: Icon, tint }: { label: string; count: number; icon: LucideIcon; tint: string }) {
  return (
    <div data-testid="stat-card" className={cn("flex items-center justify-between rounded-xl p-4", tint)}>
      <div>
        <div className="text-[11px] font-semibold tracking-wide">{label.toUpperCase()}</div>
        <div className="mt-1 text-2xl font-semibold">{count}</div>
      </div>
      <Icon className="h-6 w-6 opacity-70" />
    </div>
  );
}

function LinkList({ title, links }: { title: string; links: Array<{ label: string; route: string; icon: LucideIcon; count?: number }> }) {
  return (
    <section>
      <h2 className="mb-2 text-sm font-semibold">{title}</h2>
      <div className="divide-y divide-gray-100 rounded-xl border border-gray-200">
        {links.map((link) => (
          <Link key={link.route} to={link.route} className="flex items-center gap-3 px-4 py-2.5 text-sm hover:bg-gray-50">
            <link.icon className="h-4 w-4 text-gray-500" />
            <span className="flex-1">{link.label}</span>
            {link.count !== undefined && <span className="text-gray-500">{link.count}</span>}
            <ChevronRight className="h-4 w-4 text-gray-400" />
          </Link>
        ))}
      </div>
    </section>
  );
}

export default function DashboardView({ project }: ViewProps) {
  const { top, total } = statCards(project.bindings);
  const configError = useProjectStore((s) => s.configErrors[project.path]);
  return (
    <div className="flex h-full flex-col">
      <header className="border-b border-gray-200 px-6 py-3 text-sm font-semibold">Dashboard</header>
      <div className="flex flex-col gap-6 overflow-auto p-6">
        {configError !== undefined && (
          <div role="alert" className="flex gap-3 rounded-xl border border-amber-200 bg-amber-50 p-4 text-sm text-amber-900">
            <AlertTriangle className="mt-0.5 h-4 w-4 shrink-0" />
            <div className="min-w-0">
              <p className="font-semibold">The configuration file could not be read; the counts below are from its last good reading.</p>
              <p className="mt-1 whitespace-pre-wrap break-words font-mono text-xs">{configError}</p>
            </div>
          </div>
        )}
        <div className="grid grid-cols-4 gap-4">
          {top.map(({ kind, count }, index) => (
            <StatCard key={kind.label} label={kind.label} count={count} icon={kind.icon} tint={tints[index] ?? ""} />
          ))}
          <StatCard label="Total Bindings" count={total} icon={Sigma} tint={tints[3] ?? ""} />
        </div>
        <div className="grid grid-cols-2 gap-6">
          <LinkList title="Resources" links={BINDING_KINDS.map((kind) => ({ ...kind, count: kind.count(project.bindings) }))} />
          <LinkList title="Tools" links={DASHBOARD_TOOLS} />
        </div>
      </div>
    </div>
  );
}
