import { ChevronRight, Sigma } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import { Link } from "react-router";
import { selectActiveProject, useProjectStore } from "../../stores/projectStore";
import { NoProjectNotice } from "../ui/NoProjectNotice";
import { cn } from "../ui/cn";
import { BINDING_KINDS, DASHBOARD_TOOLS, statCards } from "./bindingKinds";

const tints = ["bg-coral-light text-coral-dark", "bg-green-50 text-green-700", "bg-lavender-light text-lavender-dark", "bg-coral-light text-coral-dark"];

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

export function Dashboard() {
  const project = useProjectStore(selectActiveProject);
  if (!project) return <NoProjectNotice phrase="view the dashboard" />;
  const { top, total } = statCards(project.bindings);
  return (
    <div className="flex h-full flex-col">
      <header className="border-b border-gray-200 px-6 py-3 text-sm font-semibold">Dashboard</header>
      <div className="flex flex-col gap-6 overflow-auto p-6">
        <div className="grid grid-cols-4 gap-4">
          {top.map(({ kind, count }, index) => (
            <StatCard key={kind.label} label={kind.label} count={count} icon={kind.icon} tint={tints[index] ?? ""} />
          ))}
          <StatCard label="Total Bindings" count={total} icon={Sigma} tint={tints[3] ?? ""} />
        </div>
        <div className="grid grid-cols-2 gap-6">
          <section>
            <h2 className="mb-2 text-sm font-semibold">Resources</h2>
            <div className="divide-y divide-gray-100 rounded-xl border border-gray-200">
              {BINDING_KINDS.map((kind) => (
                <Link key={kind.route} to={kind.route} className="flex items-center gap-3 px-4 py-2.5 text-sm hover:bg-gray-50">
                  <kind.icon className="h-4 w-4 text-gray-500" />
                  <span className="flex-1">{kind.label}</span>
                  <span className="text-gray-500">{kind.count(project.bindings)}</span>
                  <ChevronRight className="h-4 w-4 text-gray-400" />
                </Link>
              ))}
            </div>
          </section>
          <section>
            <h2 className="mb-2 text-sm font-semibold">Tools</h2>
            <div className="divide-y divide-gray-100 rounded-xl border border-gray-200">
              {DASHBOARD_TOOLS.map((tool) => (
                <Link key={tool.route} to={tool.route} className="flex items-center gap-3 px-4 py-2.5 text-sm hover:bg-gray-50">
                  <tool.icon className="h-4 w-4 text-gray-500" />
                  <span className="flex-1">{tool.label}</span>
                  <ChevronRight className="h-4 w-4 text-gray-400" />
                </Link>
              ))}
            </div>
          </section>
        </div>
      </div>
    </div>
  );
}
