import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { startNative, startXvfb, tempHome, waitFor } from "./harness.mjs";

// Smoke test of the real GTK/WebKitGTK window under Xvfb.
test("the native window opens with its title and the page's commands round-trip", async (t) => {
  const { home, remove } = tempHome();
  t.after(remove);
  const xvfb = await startXvfb();
  t.after(xvfb.stop);
  const app = startNative(home, xvfb.display);
  t.after(app.stop);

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
