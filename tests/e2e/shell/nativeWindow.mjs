// The real GTK/WebKitGTK window under Xvfb: the display, the program on its
// own private session bus, X input through xdotool, and WebKit's remote
// inspector to find where things are on the page and read what it shows.
import { execFileSync, spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { appEnv, binary, freePort, repoRoot, stopChild, waitFor } from "../harness.mjs";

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

function groupAlive(pgid) {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch {
    return false;
  }
}

// Waits for every process of the group to end, killing stragglers after 10 s.
async function groupGone(pgid) {
  for (let waited = 0; waited < 10000 && groupAlive(pgid); waited += 100) {
    await new Promise((done) => setTimeout(done, 100));
  }
  if (groupAlive(pgid)) process.kill(-pgid, "SIGKILL");
  while (groupAlive(pgid)) await new Promise((done) => setTimeout(done, 50));
}

// Every process whose environment holds `marker`: what a run started,
// however it was launched and whichever group or session it moved to.
export function processesMarked(marker) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const environ = readFileSync(join("/proc", entry, "environ"), "latin1");
      if (!environ.split("\0").includes(marker)) continue;
      const command = readFileSync(join("/proc", entry, "cmdline"), "latin1").split("\0").join(" ").trim();
      found.push({ pid: Number(entry), command });
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

// The program in native mode on `display`, under dbus-run-session: GTK and
// WebKit talk to a session bus (and start the accessibility bus from it), and
// without one GTK would launch a session bus that outlives the run. The
// private bus ends with the program, taking whatever it started along.
// `inspectorPort` opens WebKit's remote inspector on that loopback port.
export function startNative(home, display, { inspectorPort, env: extra = {} } = {}) {
  const marker = `TOLLBROOK_E2E_RUN=${process.pid}-${Date.now()}-${Math.random().toString(16).slice(2)}`;
  const env = appEnv(home, {
    DISPLAY: display,
    NO_COLOR: "1",
    TOLLBROOK_LOG: "tollbrook=info,tollbrook_lib::shell=debug",
    [marker.split("=")[0]]: marker.split("=")[1],
    ...(inspectorPort ? { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPort}` } : {}),
    ...extra,
  });
  delete env.DBUS_SESSION_BUS_ADDRESS;
  // Its own process group: WebKit's helper processes join it and may outlive the
  // program for a moment while they flush their caches into the test's folder.
  const session = spawn("dbus-run-session", ["--", binary], { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
  let output = "";
  session.stdout.on("data", (chunk) => (output += chunk));
  session.stderr.on("data", (chunk) => (output += chunk));
  // The program itself, the session's child, is the one asked to stop.
  const programPid = () => childrenOf(session.pid).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0")[0] === binary;
    } catch {
      return false;
    }
  });
  const stop = async () => {
    if (session.exitCode === null && session.signalCode === null) {
      const pid = programPid();
      const exited = new Promise((done) => session.once("exit", done));
      if (pid) process.kill(pid, "SIGTERM");
      else session.kill("SIGTERM");
      const timer = setTimeout(() => process.kill(-session.pid, "SIGKILL"), 15000);
      await exited;
      clearTimeout(timer);
    }
    await groupGone(session.pid);
  };
  return { child: session, marker, output: () => output, stop };
}

// The window of `title` on the display, as xdotool names it.
export async function windowId(display, title = "Tollbrook") {
  return waitFor(() => {
    try {
      return execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], {
        env: { ...process.env, DISPLAY: display },
        encoding: "utf8",
      }).split("\n")[0].trim() || null;
    } catch {
      return null;
    }
  }, 30000, "the window on the display");
}

export function xdotool(display, args, input) {
  return execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8", input });
}

const requireFromE2e = createRequire(join(repoRoot, "tests", "e2e", "package.json"));

// WebKit's remote inspector on the page: evaluate() runs an expression in the
// page and answers its value. Only for finding things and reading them; the
// input under test goes through X.
export async function connectInspector(port) {
  const WebSocket = requireFromE2e("ws");
  const socketPath = await waitFor(async () => {
    const listing = await fetch(`http://127.0.0.1:${port}/`).then((r) => r.text()).catch(() => "");
    return /\/socket\/\d+\/\d+\/WebPage/.exec(listing)?.[0] ?? null;
  }, 30000, "the page in the inspector's listing");
  const socket = new WebSocket(`ws://127.0.0.1:${port}${socketPath}`);
  let target = null;
  let nextId = 1;
  const waiting = new Map();
  socket.on("message", (data) => {
    const message = JSON.parse(String(data));
    if (message.method === "Target.targetCreated") target = message.params.targetInfo.targetId;
    if (message.method !== "Target.dispatchMessageFromTarget") return;
    const inner = JSON.parse(message.params.message);
    const pending = waiting.get(inner.id);
    if (!pending) return;
    waiting.delete(inner.id);
    if (inner.error) pending.fail(new Error(inner.error.message));
    else if (inner.result.wasThrown) pending.fail(new Error(inner.result.result.description));
    else pending.done(inner.result.result.value);
  });
  await new Promise((done, fail) => {
    socket.once("open", done);
    socket.once("error", fail);
  });
  await waitFor(() => target !== null, 10000, "the page target");
  const evaluate = (expression) =>
    new Promise((done, fail) => {
      const id = nextId++;
      waiting.set(id, { done, fail });
      const inner = { id, method: "Runtime.evaluate", params: { expression, returnByValue: true } };
      socket.send(JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: target, message: JSON.stringify(inner) } }));
      setTimeout(() => {
        if (waiting.delete(id)) fail(new Error(`no answer from the page for ${expression.slice(0, 80)}`));
      }, 15000);
    });
  return { evaluate, close: () => socket.close() };
}

export { freePort };
