// A stand-in backend for the interface tests: serves the built page and
// answers the bridge protocol of browser mode from memory, so the flows can
// run where the real program is not built. Statuses and answers follow the
// real commands' records.
import { randomUUID } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { servePage } from "./staticFiles.mjs";

const stopped = () => ({ running: false, port: null, pid: null, ready: false, external: false, mode: "managed", error: null, ip: null, local_protocol: null });

export async function startFakeBackend(distDir) {
  const token = randomUUID().replaceAll("-", "");
  const projects = new Map();
  const statuses = new Map();
  const extraArgs = new Map();
  const heldPorts = new Set();
  const streams = new Set();
  const calls = [];

  const projectInfo = (path, id) => ({
    id,
    name: path.split("/").pop(),
    path,
    last_opened: new Date().toISOString().replace(/\.\d+Z$/, "Z"),
    bindings: { d1Databases: [{ binding: "DB", database_name: "main", database_id: "x" }], kvNamespaces: [], r2Buckets: [], queues: [], queueProducers: [], queueConsumers: [], durableObjects: [], cronTriggers: [], envVars: [], services: [], hyperdrive: [], workflows: [], ai: null },
    config_missing: false,
  });

  const portFor = (path) => Number(/--port\s+(\d+)/.exec(extraArgs.get(path) ?? "")?.[1] ?? 8787);

  const run = (path, port, mode) => {
    const status = { ...stopped(), running: true, ready: true, port, pid: 4242, mode };
    statuses.set(path, status);
    return status;
  };

  const handlers = {
    "plugin:dialog|open": (a) => a.promptedPath ?? null,
    "plugin:window|set_title": () => null,
    "plugin:shell|open": () => null,
    "plugin:event|listen": () => 1,
    "plugin:event|unlisten": () => null,
    get_recent_projects: () => [...projects.values()],
    add_project: (a) => {
      if (!existsSync(join(a.path, "wrangler.toml"))) {
        throw `Configuration file not found: expected wrangler.toml or wrangler.json in ${a.path}`;
      }
      const info = projectInfo(a.path, projects.get(a.path)?.id ?? randomUUID());
      projects.set(a.path, info);
      return info;
    },
    remove_project: (a) => {
      for (const [path, p] of projects) if (p.id === a.id) projects.delete(path);
      return null;
    },
    watch_project_config: () => null,
    get_project_extra_args: (a) => extraArgs.get(a.projectPath) ?? "",
    set_project_extra_args: (a) => {
      if (a.extraArgs === "") extraArgs.delete(a.projectPath);
      else extraArgs.set(a.projectPath, a.extraArgs);
      return null;
    },
    get_wrangler_config_content: (a) => readFileSync(join(a.projectPath, "wrangler.toml"), "utf8"),
    get_wrangler_version: () => "4.0.0",
    get_persist_path: (a) => `${a.projectPath}/.wrangler/state`,
    get_wrangler_status: (a) => statuses.get(a.projectPath) ?? stopped(),
    get_wrangler_console_logs: () => ({ logs: [], total: 0 }),
    start_wrangler: (a) => {
      let port = portFor(a.projectPath);
      if (heldPorts.has(port)) {
        if (a.forcePort) {
          return { status: stopped(), portConflict: { port, configuredPort: port, pid: 777, processName: "listener" } };
        }
        while (heldPorts.has(port)) port += 1;
      }
      return { status: run(a.projectPath, port, a.mode === "connect" ? "connect" : "managed"), portConflict: null };
    },
    kill_and_start_wrangler: (a) => {
      const port = portFor(a.projectPath);
      heldPorts.delete(port);
      return { status: run(a.projectPath, port, a.mode ?? "managed"), portConflict: null };
    },
    restart_wrangler: (a) => {
      const previous = statuses.get(a.projectPath);
      return { status: run(a.projectPath, previous?.port ?? portFor(a.projectPath), previous?.mode ?? "managed"), portConflict: null };
    },
    stop_wrangler: (a) => {
      statuses.set(a.projectPath, stopped());
      return null;
    },
  };

  const page = await servePage(distDir, (req, res, url) => {
    if (url.pathname === "/ipc/events") {
      res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
      res.write(": open\n\n");
      streams.add(res);
      req.on("close", () => streams.delete(res));
      return;
    }
    const name = decodeURIComponent(url.pathname.slice(5));
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      const args = body ? JSON.parse(body) : {};
      calls.push({ name, args });
      const handler = handlers[name];
      try {
        if (req.headers["x-tollbrook-token"] !== token) throw "invalid token";
        if (!handler) throw `command ${name} not found`;
        const result = handler(args);
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify(result ?? null));
      } catch (error) {
        res.writeHead(400, { "Content-Type": "application/json" });
        res.end(JSON.stringify(String(error)));
      }
    });
  });

  return {
    url: `${page.origin}/?token=${token}`,
    calls,
    holdPort: (p) => heldPorts.add(p),
    emit: (event, payload) => {
      for (const stream of streams) stream.write(`data: ${JSON.stringify({ event, payload })}\n\n`);
    },
    stop: () => {
      for (const stream of streams) stream.end();
      return page.close();
    },
  };
}
