import { Database, Plug, Table2, Unplug } from "lucide-react";
import { Badge } from "../../components/ui/Badge";
import { BindingList } from "../../components/ui/BindingList";
import { Button } from "../../components/ui/Button";
import { IconButton } from "../../components/ui/IconButton";
import { Spinner } from "../../components/ui/Spinner";
import { cn } from "../../components/ui/cn";
import type { HyperdriveBinding } from "../../stores/projectTypes";
import type { ActiveTable, HyperdriveConnectionInfo, HyperdriveTableInfo } from "./types";

interface Props {
  bindings: HyperdriveBinding[];
  selected: HyperdriveBinding | null;
  onSelect: (binding: HyperdriveBinding) => void;
  record: HyperdriveConnectionInfo | null;
  connected: boolean;
  connecting: boolean;
  tables: HyperdriveTableInfo[];
  active: ActiveTable | null;
  onConnect: () => void;
  onDisconnect: () => void;
  onOpen: (table: ActiveTable) => void;
}

export function HyperdriveSidebar(props: Props) {
  const { bindings, selected, onSelect, connected } = props;
  return (
    <div className="flex flex-col gap-3">
      <BindingList
        icon={Database}
        title="Databases"
        bindings={bindings}
        selected={selected?.binding ?? null}
        onSelect={onSelect}
      />
      {selected && (
        <>
          <hr className="border-gray-200" />
          {connected ? <TablesPanel {...props} /> : <ConnectionPanel {...props} binding={selected} />}
        </>
      )}
    </div>
  );
}

function TablesPanel({ record, tables, active, onDisconnect, onOpen }: Props) {
  return (
    <section className="flex flex-col gap-1">
      <div className="flex items-center gap-2 px-2 text-xs font-semibold uppercase tracking-wide text-gray-500">
        <Table2 className="h-3.5 w-3.5 text-green-600" />
        <span>Tables</span>
        <Badge variant="secondary">{tables.length}</Badge>
        <span className="ml-auto">
          <IconButton
            label="Disconnect"
            icon={Unplug}
            iconClassName="h-3.5 w-3.5"
            className="rounded p-0.5 hover:bg-gray-100"
            // At the column's right edge: a label centred under it would reach
            // past the edge and give the list a sideways scroll bar.
            tooltip={{ side: "left" }}
            onClick={onDisconnect}
          />
        </span>
      </div>
      {record?.host && (
        <div className="truncate px-2 font-mono text-[11px] text-gray-500">
          {record.host}:{record.port}
          {record.database ? ` / ${record.database}` : ""}
        </div>
      )}
      {tables.length === 0 ? (
        <p className="px-2 py-1 text-xs text-gray-500">No tables found</p>
      ) : (
        tables.map((table) => {
          const isActive = active?.name === table.name && active.schema === table.schema;
          return (
            <button
              key={`${table.schema}.${table.name}`}
              type="button"
              className={cn(
                "truncate rounded-md px-2 py-1 text-left font-mono text-xs",
                isActive ? "bg-green-50 font-bold text-green-700" : "hover:bg-gray-100",
              )}
              onClick={() => onOpen({ name: table.name, schema: table.schema })}
            >
              {table.schema === "public" ? "" : `${table.schema}.`}
              {table.name}
            </button>
          );
        })
      )}
    </section>
  );
}

function ConnectionPanel({ binding, record, connecting, onConnect }: Props & { binding: HyperdriveBinding }) {
  const missing = !binding.localConnectionString;
  return (
    <section className="flex flex-col gap-2 px-2">
      <div className="flex items-center gap-2 text-xs font-semibold uppercase tracking-wide text-gray-500">
        <Plug className="h-3.5 w-3.5" />
        <span>Connection</span>
      </div>
      {missing && (
        <p className="rounded-md bg-amber-50 p-2 text-xs text-amber-700">Missing localConnectionString in wrangler.toml</p>
      )}
      {!connecting && record && (record.host || record.database) && (
        <div className="font-mono text-[11px] text-gray-500">
          {record.host && (
            <div>
              {record.host}:{record.port}
            </div>
          )}
          {record.database && <div>db: {record.database}</div>}
        </div>
      )}
      <Button size="sm" className="w-full" disabled={connecting || missing} onClick={onConnect}>
        {connecting ? <Spinner className="h-3.5 w-3.5" /> : <Plug className="h-3.5 w-3.5" />}
        {connecting ? "Connecting..." : "Connect"}
      </Button>
      {!connecting && record?.error && (
        <p className="break-words rounded-md border border-red-200 bg-red-50 p-2 text-xs text-red-700">{record.error}</p>
      )}
    </section>
  );
}
