import { describe, expect, it } from "vitest";
import { normalizeBindings, normalizeProject } from "../normalize";

describe("normalizeProject", () => {
  it("maps the backend record and fills defaults", () => {
    const project = normalizeProject({
      id: "1",
      name: "app",
      path: "/a/app",
      last_opened: "2025-01-01T00:00:00Z",
      config_missing: true,
      bindings: {
        d1Databases: [{ binding: "DB", database_name: "main", database_id: "x" }],
        workflows: [{ binding: "FLOW", className: "Flow" }],
        services: [{ binding: "S", service: "svc" }],
        ai: { binding: "AI" },
      },
    });
    expect(project).toMatchObject({ id: "1", lastOpened: "2025-01-01T00:00:00Z", configMissing: true });
    expect(project.bindings.d1Databases).toEqual([{ binding: "DB", databaseName: "main", databaseId: "x" }]);
    expect(project.bindings.workflows).toEqual([{ binding: "FLOW", name: "FLOW", className: "Flow" }]);
    expect(project.bindings.services[0]?.environment).toBeNull();
    expect(project.bindings.ai).toEqual({ binding: "AI" });
  });

  it("tolerates the other casing and absent bindings", () => {
    const project = normalizeProject({ id: "1", name: "n", path: "/p", configMissing: false });
    expect(project.configMissing).toBe(false);
    expect(project.bindings.kvNamespaces).toEqual([]);
    expect(project.bindings.ai).toBeNull();
    const bindings = normalizeBindings({
      kv_namespaces: [{ binding: "KV", id: "k" }],
      queue_consumers: [{ queue_name: "q", max_retries: 3 }],
      r2Buckets: [{ binding: "B", bucketName: "bucket" }],
    });
    expect(bindings.kvNamespaces).toEqual([{ binding: "KV", id: "k" }]);
    expect(bindings.queueConsumers).toEqual([
      { queueName: "q", maxBatchSize: null, maxBatchTimeout: null, maxRetries: 3, deadLetterQueue: null },
    ]);
    expect(bindings.r2Buckets[0]?.bucketName).toBe("bucket");
  });
});
