import { call } from "./call";

// D1, KV and R2 through the running dev server. Result records belong to
// their views and are typed there.

export const d1Query = <T = unknown>(
  projectPath: string,
  database: string,
  sql: string,
  params?: unknown[],
) => call<T>("d1_query", { projectPath, database, sql, params });

export const d1GetTables = (projectPath: string, database: string) =>
  call<string[]>("d1_get_tables", { projectPath, database });

export const d1GetSchema = <T = unknown>(projectPath: string, database: string, table: string) =>
  call<T>("d1_get_schema", { projectPath, database, table });

export const kvList = <T = unknown>(
  projectPath: string,
  namespace: string,
  prefix?: string,
  cursor?: string,
) => call<T>("kv_list", { projectPath, namespace, prefix, cursor });

export const kvGet = (projectPath: string, namespace: string, key: string) =>
  call<unknown>("kv_get", { projectPath, namespace, key });

export const kvPut = (projectPath: string, namespace: string, key: string, value: string) =>
  call<null>("kv_put", { projectPath, namespace, key, value });

export const kvDelete = (projectPath: string, namespace: string, key: string) =>
  call<null>("kv_delete", { projectPath, namespace, key });

export const r2List = <T = unknown>(
  projectPath: string,
  bucket: string,
  options: { prefix?: string; cursor?: string; delimiter?: string } = {},
) => call<T>("r2_list", { projectPath, bucket, ...options });

export const r2Download = (projectPath: string, bucket: string, key: string, destination: string) =>
  call<null>("r2_download", { projectPath, bucket, key, destination });

export const r2Upload = (projectPath: string, bucket: string, key: string, source: string) =>
  call<null>("r2_upload", { projectPath, bucket, key, source });

export const r2Delete = (projectPath: string, bucket: string, key: string) =>
  call<null>("r2_delete", { projectPath, bucket, key });

export const r2GetContent = <T = unknown>(
  projectPath: string,
  bucket: string,
  key: string,
  maxSize?: number,
) => call<T>("r2_get_content", { projectPath, bucket, key, maxSize });
