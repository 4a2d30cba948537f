// The two places a project keeps variables, as the view lists them.

export interface TomlVar {
  key: string;
  value: string;
}

export interface TomlVarsConfig {
  variables: TomlVar[];
  config_file: string | null;
}

export interface EnvVariable {
  key: string;
  value: string;
  is_secret: boolean;
}

export interface EnvConfig {
  variables: EnvVariable[];
  file_exists: boolean;
}

export type SourceId = "toml" | "devvars";

export interface VarRow {
  key: string;
  value: string;
  // Only .dev.vars entries count as secrets; configuration variables never do.
  secret: boolean;
  // How many .dev.vars lines hold this key, when more than one: an edit by
  // key could not tell which of them is meant, so none is offered.
  repeated?: number;
}

export interface Source {
  id: SourceId;
  label: string;
  subtitle: string;
  rows: VarRow[];
}

// Locale-aware, and stable, so duplicate keys keep their file order.
const byKey = (a: VarRow, b: VarRow) => a.key.localeCompare(b.key);

function devVarsRows(variables: EnvVariable[]): VarRow[] {
  const lines = new Map<string, number>();
  for (const v of variables) lines.set(v.key, (lines.get(v.key) ?? 0) + 1);
  return variables
    .map((v): VarRow => {
      const repeated = lines.get(v.key) ?? 1;
      return { key: v.key, value: v.value, secret: v.is_secret, ...(repeated > 1 ? { repeated } : {}) };
    })
    .sort(byKey);
}

export const repeatedLine = (row: VarRow) =>
  `${row.key} is written ${row.repeated ?? 1} times in .dev.vars; keep one of its lines to edit it here`;

export function sourcesOf(toml: TomlVarsConfig | undefined, env: EnvConfig | undefined): [Source, Source] {
  return [
    {
      id: "toml",
      label: toml?.config_file ?? "wrangler.toml",
      subtitle: "Production & Local",
      rows: (toml?.variables ?? []).map((v) => ({ key: v.key, value: v.value, secret: false })).sort(byKey),
    },
    {
      id: "devvars",
      label: ".dev.vars",
      subtitle: "Local Secrets",
      rows: devVarsRows(env?.variables ?? []),
    },
  ];
}

export const isMasked = (row: VarRow, revealed: ReadonlySet<string>) => row.secret && !revealed.has(row.key);

export const MASK = "\u2022".repeat(12);

export const varCount = (n: number) => `${n} ${n === 1 ? "var" : "vars"}`;
export const definedLine = (n: number) => `${n} ${n === 1 ? "variable" : "variables"} defined`;

// The backend's secret rule for a key the user is adding, so the new row is
// masked at once; every later read applies the same rule.
const secretMarkers = ["SECRET", "KEY", "TOKEN", "PASSWORD", "API_KEY", "PRIVATE"];
export const looksSecret = (key: string) => secretMarkers.some((marker) => key.toUpperCase().includes(marker));
