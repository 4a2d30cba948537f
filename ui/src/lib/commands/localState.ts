import { call } from "./call";

// Durable Object storage files and snapshots of a project's local state.
// Result records belong to their views and are typed there.

interface InstanceRef {
  projectPath: string;
  className: string;
  instanceId: string;
}

export const doListInstances = <T = unknown>(projectPath: string) =>
  call<T>("do_list_instances", { projectPath });

export const doGetStorage = <T = unknown>(ref: InstanceRef) =>
  call<T>("do_get_storage", { ...ref });

export const doGetAlarm = <T = unknown>(ref: InstanceRef) => call<T>("do_get_alarm", { ...ref });

export const doGetSqlTables = <T = unknown>(ref: InstanceRef) => call<T>("do_get_sql_tables", { ...ref });

export const doExportState = (ref: InstanceRef) => call<string>("do_export_state", { ...ref });

export const doImportState = (ref: InstanceRef, jsonData: string) =>
  call<null>("do_import_state", { ...ref, jsonData });

export const doDeleteKey = (ref: InstanceRef, key: string) =>
  call<null>("do_delete_key", { ...ref, key });

export const doClearStorage = (ref: InstanceRef) => call<null>("do_clear_storage", { ...ref });

export const snapshotCreate = <T = unknown>(projectPath: string, name: string) =>
  call<T>("snapshot_create", { projectPath, name });

export const snapshotRestore = (projectPath: string, name: string) =>
  call<null>("snapshot_restore", { projectPath, name });

export const snapshotList = <T = unknown>(projectPath: string) =>
  call<T>("snapshot_list", { projectPath });

export const snapshotDelete = (projectPath: string, name: string) =>
  call<null>("snapshot_delete", { projectPath, name });

export const snapshotDeleteAll = (projectPath: string) =>
  call<number>("snapshot_delete_all", { projectPath });

export const snapshotGetStateSize = (projectPath: string) =>
  call<number>("snapshot_get_state_size", { projectPath });

export interface DoFetchRequest {
  binding: string;
  instanceId: string;
  path: string;
  method: string;
  body?: string;
  contentType?: string;
}

// Relayed by the backend, which holds the inspection API's secret.
export const doFetch = <T = unknown>(projectPath: string, r: DoFetchRequest) =>
  call<T>("do_fetch", {
    projectPath,
    binding: r.binding,
    instanceId: r.instanceId,
    path: r.path,
    method: r.method,
    body: r.body,
    contentType: r.contentType,
  });
