import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { addEnvVariable, deleteEnvVariable, getEnvVariables, getTomlVars, updateEnvVariable } from "../../lib/commands";
import { loadPerMount, queryKeys } from "../../lib/queryKeys";
import { looksSecret } from "./envVars";
import type { EnvConfig, TomlVarsConfig } from "./envVars";

// A failed load is logged and the last answer stays.
function logged<T>(load: () => Promise<T>, what: string): () => Promise<T> {
  return () =>
    load().catch((error: unknown) => {
      console.error(what, error);
      throw error;
    });
}

// Both lists, loaded when the view opens and for each project; Refresh stores
// both answers or neither.
export function useVariableLists(projectPath: string) {
  const client = useQueryClient();
  const [refreshing, setRefreshing] = useState(false);
  const toml = useQuery({
    queryKey: queryKeys.tomlVars(projectPath),
    queryFn: logged(() => getTomlVars<TomlVarsConfig>(projectPath), "Failed to fetch toml vars:"),
    retry: false,
    ...loadPerMount,
  });
  const env = useQuery({
    queryKey: queryKeys.envVariables(projectPath),
    queryFn: logged(() => getEnvVariables<EnvConfig>(projectPath), "Failed to fetch dev vars:"),
    retry: false,
    ...loadPerMount,
  });
  const refresh = async () => {
    setRefreshing(true);
    try {
      const [tomlVars, envVars] = await Promise.all([
        getTomlVars<TomlVarsConfig>(projectPath),
        getEnvVariables<EnvConfig>(projectPath),
      ]);
      client.setQueryData(queryKeys.tomlVars(projectPath), tomlVars);
      client.setQueryData(queryKeys.envVariables(projectPath), envVars);
    } catch (error) {
      console.error("Failed to refresh:", error);
    } finally {
      setRefreshing(false);
    }
  };
  return { toml, env, refreshing, refresh };
}

export type VariableEdit =
  | { kind: "add"; key: string; value: string }
  | { kind: "update"; key: string; value: string; secret: boolean }
  | { kind: "delete"; key: string };

// Edits of .dev.vars; the backend answers with the whole file after the change.
export function useVariableEdit(projectPath: string) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (edit: VariableEdit) => {
      switch (edit.kind) {
        case "add":
          return addEnvVariable<EnvConfig>(projectPath, edit.key, edit.value, looksSecret(edit.key));
        case "update":
          return updateEnvVariable<EnvConfig>(projectPath, edit.key, edit.value, edit.secret);
        case "delete":
          return deleteEnvVariable<EnvConfig>(projectPath, edit.key);
      }
    },
    onSuccess: (config) => client.setQueryData(queryKeys.envVariables(projectPath), config),
  });
}
