// Starts the real program (and Xvfb) for the shell's end-to-end tests, and
// stops everything it started even when a test fails.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createRequire } from "node:module";

const here = new URL(".", import.meta.url).pathname;
export const repoRoot = resolve(here, "../../..");
export const binary = process.env.TOLLBROOK_BINARY ?? join(repoRoot, "build", "tollbrook");
// playwright-core is a dev dependency of ui/.
export const requireFromUi = createRequire(join(repoRoot, "ui", "package.json"));

export const chromiumArgs = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export function tempHome() {
  const home = mkdtempSync(join(tmpdir(), "tollbrook-e2e-"));
  return { home, remove: () => rmSync(home, { recursive: true, force: true }) };
}

function stopChild(child) {
  return new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
    child.once("exit", () => {
      clearTimeout(timer);
      done();
    });
    child.kill("SIGTERM");
  });
}

// `tollbrook --serve` on a free port; resolves with the launch URL.
export async function startServe(home, extraEnv = {}) {
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), ...extraEnv };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(binary, ["--serve"], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const url = await new Promise((resolveUrl, reject) => {
    const timer = setTimeout(() => reject(new Error(`no launch line:\n${output}`)), 20000);
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const match = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolveUrl(match[0]);
      }
    });
    child.stderr.on("data", () => {});
    child.once("exit", (code) => reject(new Error(`exited ${code}:\n${output}`)));
  });
  return { child, url, stop: () => stopChild(child) };
}

// Xvfb on a display number it picks itself.
export async function startXvfb() {
  const child = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const display = await new Promise((resolveDisplay, reject) => {
    const timer = setTimeout(() => reject(new Error("Xvfb did not start")), 10000);
    child.stdout.on("data", (chunk) => {
      clearTimeout(timer);
      resolveDisplay(`:${String(chunk).trim()}`);
    });
    child.once("exit", (code) => reject(new Error(`Xvfb exited ${code}`)));
  });
  return { display, stop: () => stopChild(child) };
}

export function startNative(home, display) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    DISPLAY: display,
    NO_COLOR: "1",
    TOLLBROOK_LOG: "tollbrook=info,tollbrook_lib::shell=debug",
  };
  delete env.WAYLAND_DISPLAY;
  const child = spawn(binary, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  return { child, output: () => output, stop: () => stopChild(child) };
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
