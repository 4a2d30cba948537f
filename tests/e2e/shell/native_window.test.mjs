import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { join } from "node:path";
import { appEnv, binary, stopChild, tempDir, waitFor } from "../harness.mjs";

// Xvfb on a display number it picks itself.
async function startXvfb() {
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

function startNative(home, display) {
  const env = appEnv(home, {
    DISPLAY: display,
    NO_COLOR: "1",
    TOLLBROOK_LOG: "tollbrook=info,tollbrook_lib::shell=debug",
  });
  // Its own process group: WebKit's helper processes join it and may outlive the
  // program for a moment while they flush their caches into the test's folder.
  const child = spawn(binary, [], { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const stop = async () => {
    await stopChild(child);
    await groupGone(child.pid);
  };
  return { child, output: () => output, stop };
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

// Smoke test of the real GTK/WebKitGTK window under Xvfb.
test("the native window opens with its title and the page's commands round-trip", async (t) => {
  const work = tempDir("tollbrook-e2e-");
  let xvfb;
  let app;
  // After hooks run in the order they are added: the program, its display, its folder.
  t.after(async () => {
    await app?.stop();
    await xvfb?.stop();
    work.remove();
  });
  xvfb = await startXvfb();
  app = startNative(work.path, xvfb.display);

  const windowLine = await waitFor(() => {
    let tree = "";
    try {
      tree = execFileSync("xwininfo", ["-root", "-tree", "-display", xvfb.display], {
        encoding: "utf8",
      });
    } catch {
      return null;
    }
    // Centred on the 1600x1000 screen; the first map may still be at the origin.
    return tree
      .split("\n")
      .find((line) => /"Tollbrook": \("tollbrook" "Tollbrook"\)\s+1280x800\+160\+100/.test(line));
  }, 30000, "the centred window");
  assert.ok(windowLine);

  await waitFor(
    () => /Page call answered command=get_recent_projects ok=true/.test(app.output()),
    30000,
    "the page's first command",
  );
  assert.match(app.output(), /Window shown label=main/);

  await app.stop();
  assert.equal(app.child.exitCode, 0);
  assert.equal((app.output().match(/stopping all processes/g) ?? []).length, 2);
});
