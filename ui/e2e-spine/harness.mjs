// Starts the real program in browser mode and Debian's chromium for the
// interface flows, and stops everything it started even when a test fails.
import { spawn } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { delimiter, join, resolve } from "node:path";
import { chromium } from "playwright-core";

const here = new URL(".", import.meta.url).pathname;
export const repoRoot = resolve(here, "../..");
export const binary = process.env.TOLLBROOK_BINARY ?? join(repoRoot, "build", "tollbrook");
export const artifacts = process.env.TOLLBROOK_E2E_ARTIFACTS ?? join(repoRoot, "build", "e2e-spine");
const chromiumPath = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";

// Commands the flows drive; a backend without one of them skips the flows.
export const neededCommands = [
  "get_recent_projects",
  "add_project",
  "remove_project",
  "watch_project_config",
  "get_project_extra_args",
  "set_project_extra_args",
  "get_wrangler_config_content",
  "start_wrangler",
  "stop_wrangler",
  "get_wrangler_status",
  "get_wrangler_console_logs",
  "kill_and_start_wrangler",
  "restart_wrangler",
];

export function tempDir(prefix) {
  const path = mkdtempSync(join(tmpdir(), prefix));
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) };
}

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// A listener that holds a port the way another program would.
export function holdPort(port) {
  return new Promise((done, fail) => {
    const server = createServer((socket) => socket.destroy());
    server.once("error", fail);
    server.listen(port, "127.0.0.1", () => done({ release: () => new Promise((r) => server.close(() => r())) }));
  });
}

// The shared fixture project when the repository has one, else a minimal worker.
export function makeProject(root) {
  const dir = join(root, "fixture-app");
  const shared = process.env.TOLLBROOK_FIXTURE ?? join(repoRoot, "tests", "fixtures", "project");
  if (existsSync(join(shared, "wrangler.toml"))) {
    cpSync(shared, dir, { recursive: true, filter: (src) => !/node_modules|\.wrangler/.test(src) });
    return { dir, name: null };
  }
  mkdirSync(join(dir, "src"), { recursive: true });
  writeFileSync(
    join(dir, "wrangler.toml"),
    ['name = "spine-fixture"', 'main = "src/index.js"', 'compatibility_date = "2024-09-23"', ""].join("\n"),
  );
  writeFileSync(join(dir, "src", "index.js"), 'export default { fetch() { return new Response("ok"); } };\n');
  return { dir, name: "spine-fixture" };
}

function stopChild(child) {
  return new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    const timer = setTimeout(() => child.kill("SIGKILL"), 15000);
    child.once("exit", () => {
      clearTimeout(timer);
      done();
    });
    child.kill("SIGTERM");
  });
}

export async function startServe(home) {
  const port = await freePort();
  const pinnedTools = join(repoRoot, "tests", "e2e", "node_modules", ".bin");
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    WRANGLER_SEND_METRICS: "false",
    PATH: existsSync(pinnedTools) ? `${pinnedTools}${delimiter}${process.env.PATH}` : process.env.PATH,
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(binary, ["--serve", "--port", String(port)], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stderr.on("data", (chunk) => (output += chunk));
  const launched = new Promise((found, fail) => {
    const timer = setTimeout(() => fail(new Error(`no launch line:\n${output}`)), 60000);
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const match = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9A-Za-z]+/.exec(output);
      if (match) {
        clearTimeout(timer);
        found(match[0]);
      }
    });
    child.once("exit", (code) => fail(new Error(`exited ${code}:\n${output}`)));
  });
  const url = await launched.catch(async (error) => {
    await stopChild(child);
    throw error;
  });
  const parsed = new URL(url);
  const token = parsed.searchParams.get("token");
  // Direct bridge calls, for set-up and for checking what the backend knows.
  const call = async (name, args = {}) => {
    const response = await fetch(`${parsed.origin}/ipc/${encodeURIComponent(name)}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tollbrook-Token": token },
      body: JSON.stringify(args),
    });
    const body = await response.json().catch(() => null);
    if (!response.ok) throw new Error(typeof body === "string" ? body : `HTTP ${response.status}`);
    return body;
  };
  return { url, call, output: () => output, stop: () => stopChild(child) };
}

// The first needed command the backend does not know, or null.
export async function missingCommand(call) {
  for (const name of neededCommands) {
    try {
      await call(name, {});
    } catch (error) {
      if (String(error.message).includes(`command ${name} not found`)) return name;
    }
  }
  return null;
}

export async function launchBrowser(profileDir) {
  return chromium.launchPersistentContext(profileDir, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1400, height: 900 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// A test that is skipped with the reason when its set-up found one.
export function makeFlow(test, skipReason) {
  return (name, body) =>
    test(name, async (t) => {
      const reason = skipReason();
      if (reason) {
        t.skip(reason);
        return;
      }
      await body(t);
    });
}

export function screenshotPath(name) {
  mkdirSync(artifacts, { recursive: true });
  return join(artifacts, name);
}
