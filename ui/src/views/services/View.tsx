import { ArrowRight, ChevronRight, Link2 } from "lucide-react";
import { useState } from "react";
import type { ReactNode } from "react";
import { Badge } from "../../components/ui/Badge";
import { cn } from "../../components/ui/cn";
import { EmptyState } from "../../components/ui/EmptyState";
import type { ServiceBinding } from "../../stores/projectTypes";
import type { ViewProps } from "../types";

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div>
      <div className="text-xs font-medium text-gray-500">{label}</div>
      <div className="mt-0.5 font-mono text-sm">{children}</div>
    </div>
  );
}

function Details({ service }: { service: ServiceBinding }) {
  return (
    <div className="flex flex-col gap-5 p-6">
      <div>
        <div className="flex items-center gap-2">
          <span className="font-semibold">{service.binding}</span>
          {service.environment !== null && <Badge variant="secondary">{service.environment}</Badge>}
        </div>
        <div className="mt-1 flex items-center gap-1 font-mono text-sm text-gray-500">
          <ArrowRight className="h-3.5 w-3.5" /> {service.service}
        </div>
      </div>
      <div className="flex items-center gap-3 rounded-lg border border-gray-200 p-4">
        <div className="rounded-md bg-coral-light px-3 py-2 text-sm text-coral-dark">This Worker</div>
        <div className="flex flex-1 items-center">
          <div className="h-px flex-1 bg-gray-300" />
          <ArrowRight className="h-4 w-4 text-gray-400" />
        </div>
        <div className="rounded-md bg-lavender-light px-3 py-2 text-sm text-lavender-dark">{service.service}</div>
      </div>
      <div className="grid grid-cols-2 gap-4">
        <Field label="Binding Name">{service.binding}</Field>
        <Field label="Target Service">{service.service}</Field>
        {service.environment !== null && <Field label="Environment">{service.environment}</Field>}
      </div>
      <div>
        <div className="mb-1 text-xs font-medium text-gray-500">Usage in Worker</div>
        <pre className="overflow-x-auto rounded-md bg-gray-900 p-3 font-mono text-xs text-gray-100">
          <span className="text-gray-500">{"// In your worker code:"}</span>
          {"\nconst response = "}
          <span className="text-lavender">await</span>
          {" env."}
          <span className="text-coral">{service.binding}</span>
          {".fetch(\n  "}
          <span className="text-green-400">{"'/api/endpoint'"}</span>
          {",\n  { method: "}
          <span className="text-green-400">{"'POST'"}</span>
          {", body: JSON.stringify(data) }\n);"}
        </pre>
      </div>
    </div>
  );
}

export default function ServiceBindingsView({ project }: ViewProps) {
  const services = project.bindings.services;
  const [selected, setSelected] = useState<ServiceBinding | null>(null);
  // Whenever the list has entries and nothing is chosen, the first one is shown.
  const shown = selected ?? services[0] ?? null;
  if (services.length === 0) {
    return (
      <EmptyState
        icon={Link2}
        title="No Service Bindings"
        description="Add a service binding to your wrangler.toml configuration to connect workers."
        codeExample={'[[services]]\nbinding = "AUTH_SERVICE"\nservice = "auth-worker"'}
      />
    );
  }
  return (
    <div className="flex h-full flex-col">
      <header className="border-b border-gray-200 px-6 py-3 text-sm font-semibold">
        Service Bindings{shown && <span className="font-normal text-gray-500"> / {shown.binding}</span>}
      </header>
      <div className="flex min-h-0 flex-1">
        <aside className="w-64 shrink-0 overflow-auto border-r border-gray-200 p-3">
          <div className="mb-2 flex items-center gap-2 px-2 text-xs font-semibold uppercase text-gray-500">
            Services <Badge variant="secondary">{services.length}</Badge>
          </div>
          {services.map((service) => {
            const active = service === shown;
            return (
              <button
                key={service.binding}
                type="button"
                onClick={() => setSelected(service)}
                className={cn(
                  "flex w-full items-center gap-2 rounded-md px-2 py-2 text-left hover:bg-gray-50",
                  active && "bg-coral-light",
                )}
              >
                <div className="min-w-0 flex-1">
                  <div className={cn("truncate text-sm", active && "font-semibold")}>{service.binding}</div>
                  <div className="flex items-center gap-1 truncate text-xs text-gray-500">
                    <ArrowRight className="h-3 w-3" /> {service.service}
                  </div>
                </div>
                {active && <ChevronRight className="h-4 w-4 text-gray-400" />}
              </button>
            );
          })}
        </aside>
        <main className="min-w-0 flex-1 overflow-auto">
          {shown ? (
            <Details service={shown} />
          ) : (
            <div className="flex h-full flex-col items-center justify-center text-sm text-gray-500">
              <Link2 className="mb-2 h-8 w-8" /> Select a service <span>to view details</span>
            </div>
          )}
        </main>
      </div>
    </div>
  );
}
