import { call } from "./call";

// Variables, Hyperdrive databases and tunnels. Result records belong to their
// views and are typed there.

export const getEnvVariables = <T = unknown>(projectPath: string) =>
  call<T>("get_env_variables", { projectPath });

export const addEnvVariable = <T = unknown>(projectPath: string, key: string, value: string, isSecret: boolean) =>
  call<T>("add_env_variable", { projectPath, key, value, isSecret });

export const updateEnvVariable = <T = unknown>(projectPath: string, key: string, value: string, isSecret: boolean) =>
  call<T>("update_env_variable", { projectPath, key, value, isSecret });

export const deleteEnvVariable = <T = unknown>(projectPath: string, key: string) =>
  call<T>("delete_env_variable", { projectPath, key });

export const getTomlVars = <T = unknown>(projectPath: string) =>
  call<T>("get_toml_vars", { projectPath });

export const hyperdriveTestConnection = <T = unknown>(connectionString: string) =>
  call<T>("hyperdrive_test_connection", { connectionString });

export const hyperdriveQuery = <T = unknown>(connectionString: string, sql: string) =>
  call<T>("hyperdrive_query", { connectionString, sql });

export const hyperdriveGetTables = <T = unknown>(connectionString: string) =>
  call<T>("hyperdrive_get_tables", { connectionString });

export const hyperdriveGetSchema = <T = unknown>(
  connectionString: string,
  tableName: string,
  schemaName?: string,
) => call<T>("hyperdrive_get_schema", { connectionString, tableName, schemaName });

export const startTunnel = <T = unknown>(projectPath: string) =>
  call<T>("start_tunnel", { projectPath });

export const stopTunnel = (projectPath: string) => call<null>("stop_tunnel", { projectPath });

export const getTunnelStatus = <T = unknown>(projectPath: string) =>
  call<T>("get_tunnel_status", { projectPath });

export const checkCloudflaredInstalled = () => call<boolean>("check_cloudflared_installed");
