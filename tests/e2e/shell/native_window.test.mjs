import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { tempDir, waitFor } from "../harness.mjs";
import { processesMarked, startNative, startXvfb } from "./nativeWindow.mjs";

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
  // Nothing it started stays: no session bus, no accessibility bus or registry.
  assert.deepEqual(processesMarked(app.marker), []);
});
