// A restart whose configuration no longer reads, in Debian's chromium against
// the real backend in browser mode and a real `wrangler dev`: the bar says
// what the backend says, keeps the error in sight and offers Start; a view
// whose call fails says so; the fixed configuration starts with the data whole.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { freePort, waitFor } from "../../tests/e2e/harness.mjs";
import { makeFlow, otherFixture, shootSizes, startSpine, stopSpine } from "./harness.mjs";
import * as steps from "./pageSteps.mjs";

const KEYS = ["restart:a", "restart:b", "restart:c"];

let spine;
let missing = null;
let good;
let port;

const flow = makeFlow(test, () => missing, { skip: otherFixture });
const config = () => join(spine.project.dir, "wrangler.toml");
const call = (name, args = {}) => spine.serve.call(name, { projectPath: spine.project.dir, ...args });
const page = () => spine.page;
const bar = () => page().getByTestId("server-status");

before(async () => {
  spine = await startSpine("tollbrook-restart-");
  if (spine.missing) {
    missing = spine.missing;
    return;
  }
  good = readFileSync(config(), "utf8");
  await steps.openProject(page(), spine.pageUrl, spine.project.dir, spine.project.name);
  port = await freePort();
  await call("set_project_extra_args", { extraArgs: `--port ${port}` });
});

after(() => stopSpine(spine));

function listening(target) {
  return new Promise((done) => {
    const socket = connect(target, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      done(true);
    });
    socket.once("error", () => done(false));
  });
}

async function startFromBar(t) {
  await steps.startManaged(page());
  assert.ok(await steps.waitForStart(page(), t));
  await steps.closeStartedModal(page());
  await bar().filter({ hasText: "Running" }).waitFor();
}

async function putKeys() {
  for (const key of KEYS) await call("kv_put", { namespace: "KV", key, value: `value of ${key}` });
}

async function openKv() {
  await page().getByRole("navigation").getByRole("link", { name: /^Workers KV/ }).click();
}

// The bar after a failed restart, checked against the backend and the port.
async function checkFailedRestart(t, name) {
  await bar().filter({ hasText: "Error" }).waitFor({ timeout: 60_000 });
  const error = page().getByTestId("server-error");
  assert.match((await error.getAttribute("title")) ?? "", /wrangler\.toml|broken|parse|Expected/i);
  assert.ok(await error.isVisible());
  assert.equal(await page().getByRole("button", { name: `localhost:${port}` }).count(), 0);
  await page().getByRole("button", { name: "Start Server" }).first().waitFor();
  assert.equal(await page().getByRole("button", { name: "Restart", exact: true }).count(), 0);
  const status = await call("get_wrangler_status");
  assert.equal(status.running, false);
  assert.equal(await listening(port), false, `nothing listens on ${port}`);
  // The error stays while the toasts go, and after the tab is left and met again.
  await page().waitForTimeout(4500);
  await page().getByRole("button", { name: "New tab" }).click();
  await page().getByRole("tab", { name: spine.project.name }).click();
  await bar().filter({ hasText: "Error" }).waitFor();
  assert.ok(await error.isVisible());
  for (const path of await shootSizes(page(), name)) t.diagnostic(`screenshot: ${path}`);
  await page().getByRole("tab", { name: "New Tab" }).getByRole("button", { name: "Close tab" }).click();
}

async function breakConfig() {
  writeFileSync(config(), `${good}\n[broken\n`);
  const prompt = page().getByRole("alertdialog", { name: "Config File Changed" });
  await prompt.waitFor({ timeout: 15_000 });
  return prompt;
}

describe("a restart that cannot read the configuration", () => {
  flow("through the bar, the bar reads not running with the error and offers Start", async (t) => {
    await startFromBar(t);
    await putKeys();
    await openKv();
    await page().getByTestId("kv-table").getByText(KEYS[0], { exact: true }).waitFor();

    const prompt = await breakConfig();
    await prompt.getByRole("button", { name: "Dismiss" }).click();
    await page().getByRole("button", { name: "Restart", exact: true }).click();
    await page().getByRole("alertdialog", { name: "Restart Server?" }).getByRole("button", { name: "Restart", exact: true }).click();
    await checkFailedRestart(t, "restart-failed-bar");
    // With the server gone the view asks for one instead of listing nothing.
    await page().getByText("Dev Server Required").waitFor();
  });

  flow("through the configuration-changed prompt, the same", async (t) => {
    writeFileSync(config(), good);
    await startFromBar(t);
    const prompt = await breakConfig();
    await prompt.getByRole("button", { name: "Restart Server" }).click();
    await prompt.waitFor({ state: "detached", timeout: 60_000 });
    await checkFailedRestart(t, "restart-failed-prompt");
  });

  flow("a view whose call fails says so rather than showing an empty store", async (t) => {
    writeFileSync(config(), good);
    await startFromBar(t);
    await putKeys();
    await openKv();
    await page().getByTestId("kv-table").getByText(KEYS[0], { exact: true }).waitFor();
    // Stopped behind the page's back: the page still takes it for running.
    await call("stop_wrangler");
    await page().getByRole("button", { name: "Refresh", exact: true }).last().click();
    const failure = page().getByTestId("load-failure");
    await failure.waitFor({ timeout: 15_000 });
    assert.match(await failure.innerText(), /Failed to load keys: .*not running/i);
    assert.equal(await page().getByText("No keys found").count(), 0);
    assert.equal(await page().getByText(/^0 entries$/).count(), 0);
    for (const path of await shootSizes(page(), "kv-load-failure")) t.diagnostic(`screenshot: ${path}`);
    // The other views that read through the server say the same.
    for (const [link, what, empty] of [
      [/^D1 Databases/, "tables", "No tables found"],
      [/^R2 Storage/, "files", "Empty folder"],
      [/^Request Logs/, "request logs", "No requests logged yet"],
    ]) {
      await page().getByRole("navigation").getByRole("link", { name: link }).click();
      await failure.filter({ hasText: `Failed to load ${what}: ` }).waitFor({ timeout: 15_000 });
      assert.match(await failure.innerText(), /not running/i);
      assert.equal(await page().getByText(empty).count(), 0);
    }
  });

  flow("the fixed configuration starts, and the data is whole", async (t) => {
    writeFileSync(config(), good);
    await page().reload();
    await page().getByRole("button", { name: "Start Server" }).first().waitFor();
    await startFromBar(t);
    assert.equal(await page().getByTestId("server-error").count(), 0);
    const status = await call("get_wrangler_status");
    assert.equal(status.running && status.ready, true);
    await waitFor(() => listening(port), 10_000, `the server on ${port}`);
    await openKv();
    for (const key of KEYS) await page().getByTestId("kv-table").getByText(key, { exact: true }).waitFor();
    for (const key of KEYS) assert.equal(await call("kv_get", { namespace: "KV", key }), `value of ${key}`);
    for (const path of await shootSizes(page(), "restart-fixed")) t.diagnostic(`screenshot: ${path}`);
  });
});
