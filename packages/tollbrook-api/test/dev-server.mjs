// Starts the real `wrangler dev` on the test worker with the worker variables
// the backend gives it: the port, the per-start secret, the nonce and the
// dashboard origins (here all on the command line, which the backend keeps
// them off), a private HOME and state folder. Always stops the whole process
// group it started.

import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { freePort } from "../../../tests/support/free_port.mjs";

export { freePort };

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../../..");
export const fixtureDir = join(repoRoot, "tests/fixtures/api-worker");
const wranglerBin = join(repoRoot, "tests/e2e/node_modules/.bin/wrangler");

const OUTPUT_LIMIT = 200_000;
const READY_ATTEMPTS = 480; // 250 ms apart: two minutes for a cold start
const running = new Set();

// Last resort if a test run dies without its after() hooks.
process.on("exit", () => {
  for (const pid of running) {
    try {
      process.kill(-pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The API's secret in every server these tests start. */
export const SECRET = randomBytes(32).toString("hex");
export const SECRET_HEADER = "X-Tollbrook-Secret";

/**
 * One HTTP exchange with full control over the headers (Host included).
 * Requests to the API carry the secret, as the backend's do, unless the
 * headers name X-Tollbrook-Secret themselves (null leaves it out).
 * Resolves with status, headers, the body as bytes and as text.
 */
export function request(url, { method = "GET", headers = {}, body } = {}) {
  const sent = { ...headers };
  if (!(SECRET_HEADER in sent) && new URL(url).pathname.startsWith("/__tollbrook")) sent[SECRET_HEADER] = SECRET;
  if (sent[SECRET_HEADER] === null) delete sent[SECRET_HEADER];
  return new Promise((resolveReply, reject) => {
    const req = http.request(url, { method, headers: sent, timeout: 30_000 }, (res) => {
      const chunks = [];
      res.on("data", (chunk) => chunks.push(chunk));
      res.on("end", () => {
        const bytes = Buffer.concat(chunks);
        resolveReply({
          status: res.statusCode,
          headers: res.headers,
          bytes,
          text: bytes.toString("utf8"),
          json() {
            return JSON.parse(bytes.toString("utf8"));
          },
        });
      });
      res.on("error", reject);
    });
    req.on("timeout", () => req.destroy(new Error(`request timed out: ${method} ${url}`)));
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

/**
 * Starts a dev server. `main` overrides the configuration's entry module;
 * `config` names the configuration file inside the test worker's folder.
 */
export async function startDevServer({ config = "wrangler.toml", main, origins = [], nonce = "" } = {}) {
  if (!existsSync(wranglerBin)) {
    throw new Error(`wrangler is not installed: run "npm ci" in tests/e2e (${wranglerBin})`);
  }
  const port = await freePort();
  const tmp = mkdtempSync(join(tmpdir(), "tollbrook-api-test-"));
  const home = join(tmp, "home");
  for (const dir of [".config", ".local/share", ".cache", ".local/state"]) {
    mkdirSync(join(home, dir), { recursive: true });
  }
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_STATE_HOME: join(home, ".local/state"),
    WRANGLER_SEND_METRICS: "false",
    NO_COLOR: "1",
  };
  const args = [
    "dev",
    ...(main ? [main] : []),
    "-c",
    config,
    "--port",
    String(port),
    "--ip",
    "127.0.0.1",
    "--inspector-port",
    "0",
    "--persist-to",
    join(tmp, "state"),
    "--show-interactive-dev-session=false",
    "--var",
    `__TOLLBROOK_PORT:${port}`,
    "--var",
    `TOLLBROOK_SECRET:${SECRET}`,
    "--var",
    `TOLLBROOK_HEALTH_NONCE:${nonce}`,
    "--var",
    `TOLLBROOK_UI_ORIGINS:${origins.join(",")}`,
  ];
  const child = spawn(wranglerBin, args, {
    cwd: fixtureDir,
    env,
    detached: true, // its own process group, so stop() reaches workerd too
    stdio: ["ignore", "pipe", "pipe"],
  });
  running.add(child.pid);
  let output = "";
  const collect = (chunk) => {
    if (output.length < OUTPUT_LIMIT) output += chunk.toString("utf8");
  };
  child.stdout.on("data", collect);
  child.stderr.on("data", collect);
  let exited = false;
  const exitPromise = new Promise((r) => child.on("exit", () => r()));
  child.on("exit", () => {
    exited = true;
    running.delete(child.pid);
  });

  const base = `http://127.0.0.1:${port}`;
  const server = {
    port,
    base,
    api: `${base}/__tollbrook`,
    output: () => output,
    async stop() {
      if (!exited) {
        try {
          process.kill(-child.pid, "SIGTERM");
        } catch {
          // already gone
        }
        for (let i = 0; i < 50 && !exited; i++) await sleep(100);
        if (!exited) {
          try {
            process.kill(-child.pid, "SIGKILL");
          } catch {
            // already gone
          }
          await exitPromise;
        }
      }
      rmSync(tmp, { recursive: true, force: true });
    },
  };

  try {
    for (let attempt = 0; ; attempt++) {
      if (exited) throw new Error(`wrangler dev exited during start-up:\n${output}`);
      if (attempt >= READY_ATTEMPTS) throw new Error(`wrangler dev did not become healthy:\n${output}`);
      try {
        const reply = await request(`${server.api}/health`);
        if (reply.status === 200) break;
      } catch {
        // not listening yet
      }
      await sleep(250);
    }
  } catch (error) {
    await server.stop();
    throw error;
  }
  return server;
}

/** Repeats `probe` until it returns a value other than undefined (bounded). */
export async function eventually(probe, what, attempts = 120) {
  for (let i = 0; i < attempts; i++) {
    const value = await probe();
    if (value !== undefined) return value;
    await sleep(250);
  }
  throw new Error(`gave up waiting for ${what}`);
}
