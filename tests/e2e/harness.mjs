// What the node end-to-end tests share: the real program in browser mode,
// Debian's chromium, temp folders and ports, and stopping every child they
// started even when a test fails.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { delimiter, join, resolve } from "node:path";
import { freePort } from "../support/free_port.mjs";

export { freePort };

const here = new URL(".", import.meta.url).pathname;
export const repoRoot = resolve(here, "../..");
export const binary = process.env.TOLLBROOK_BINARY ?? join(repoRoot, "build", "tollbrook");
export const chromiumPath = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";

export const chromiumArgs = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// playwright-core is a dev dependency of ui/, whose scripts run these tests.
const requireFromUi = createRequire(join(repoRoot, "ui", "package.json"));

export function launchBrowser(profileDir, options = {}) {
  const { chromium } = requireFromUi("playwright-core");
  return chromium.launchPersistentContext(profileDir, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumArgs,
    ...options,
  });
}

// Removal retries: a browser's helper processes may still write caches for a
// moment after the process we stopped has exited.
export function tempDir(prefix) {
  const path = mkdtempSync(join(tmpdir(), prefix));
  return { path, remove: () => rmSync(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }) };
}


// SIGTERM first so the program can stop its own children; SIGKILL if it hangs.
export function stopChild(child, graceMs = 15000) {
  return new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    const timer = setTimeout(() => child.kill("SIGKILL"), graceMs);
    child.once("exit", () => {
      clearTimeout(timer);
      done();
    });
    child.kill("SIGTERM");
  });
}

// A private HOME and XDG folders, no display, and the pinned wrangler first on PATH.
export function appEnv(home, extra = {}) {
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
  return { ...env, ...extra };
}

const launchLine = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}/;

// `tollbrook --serve`, on the given port or the one it picks; resolves once
// it prints its launch line. `program` and `env` run another build of it.
export async function startServe(home, { port, program = binary, env = {} } = {}) {
  const args = port === undefined ? ["--serve"] : ["--serve", "--port", String(port)];
  const child = spawn(program, args, { env: appEnv(home, env), stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stderr.on("data", (chunk) => (output += chunk));
  const launched = new Promise((found, fail) => {
    const timer = setTimeout(() => fail(new Error(`no launch line:\n${output}`)), 60000);
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const match = launchLine.exec(output);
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
  const call = async (name, body = {}) => {
    const response = await fetch(`${parsed.origin}/ipc/${encodeURIComponent(name)}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tollbrook-Token": token },
      body: JSON.stringify(body),
    });
    const answer = await response.json().catch(() => null);
    if (!response.ok) throw new Error(typeof answer === "string" ? answer : `HTTP ${response.status}`);
    return answer;
  };
  return { child, url, call, output: () => output, stop: () => stopChild(child) };
}

// TOLLBROOK_ALLOW_SKIP=1 lets a developer skip tests whose component is missing; the whole suite never does.
export const skipsAllowed = process.env.TOLLBROOK_ALLOW_SKIP === "1";

// Ends test `t` because a real component it needs (the program, a command of
// it, PostgreSQL, a dev server, ...) is missing or did not start: a failure
// naming it, so that a missing install step shows, or a skip when allowed.
export function componentMissing(t, reason) {
  if (skipsAllowed) {
    t.skip(reason);
    return;
  }
  throw new Error(`${reason} (TOLLBROOK_ALLOW_SKIP=1 skips this test instead)`);
}

export async function waitFor(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
