// The Durable Objects and Snapshots views in Debian's chromium against the
// real backend in browser mode and a real managed `wrangler dev` of the
// fixture project, whose Counter object holds strings, numbers, a map, a
// date, nested values and an alarm.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { freePort } from "../../tests/e2e/harness.mjs";
import { configureDevPort, holdPort, makeFlow, otherFixture, shootSizes, startSpine, stopSpine } from "./harness.mjs";
import * as steps from "./pageSteps.mjs";

const START_TIMEOUT_MS = steps.START_TIMEOUT_MS;

let spine;
let missing = null;
let work;
let serve;
let page;
let project;
let pageUrl;
let port;

before(async () => {
  spine = await startSpine("tollbrook-do-views-");
  ({ missing, work, serve, page, project, pageUrl } = spine);
});

after(() => stopSpine(spine));

const flow = makeFlow(test, () => missing, { skip: otherFixture });

// The view at the window's default size and at its minimum size.
async function shootBoth(name) {
  // Toasts of earlier steps would cover the view.
  await steps.dismissToasts(page);
  return (await shootSizes(page, name, { settleMs: 300 })).join(", ");
}

async function worker(query) {
  const response = await fetch(`http://127.0.0.1:${port}/do?${query}`);
  assert.equal(response.status, 200, `${query}: ${response.status}`);
  return response.text();
}

const readState = async (name) => JSON.parse(await worker(`name=${name}&op=read`));

async function toast(text) {
  await page.getByRole("status").filter({ hasText: text }).first().waitFor({ timeout: START_TIMEOUT_MS });
}

const answerPathPrompt = (path) => steps.answerPathPrompt(page, path);

const instanceRow = (id) => page.getByTestId("do-instance").filter({ hasText: id });
const entryRow = (key) => page.getByTestId("do-entry").filter({ has: page.getByText(key, { exact: true }) });

describe("Durable Objects and snapshots views", () => {
  let alpha;
  let beta;

  flow("opens the fixture project and starts its dev server", async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await steps.openProject(page, pageUrl, project.dir, project.name);
    port = await freePort();
    await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: `--port ${port}` });
    await steps.startManaged(page);
    await page.getByText("Server Running").waitFor({ timeout: START_TIMEOUT_MS });
    await page.getByRole("button", { name: "Close", exact: true }).last().click();

    assert.equal(await worker("name=alpha&op=seed"), "seeded");
    assert.equal(await worker("name=beta&op=touch"), "touched");
    alpha = await worker("name=alpha&op=id");
    beta = await worker("name=beta&op=id");
  });

  flow("lists instances and shows decoded storage and the alarm", async (t) => {
    await page.getByRole("navigation").getByRole("link", { name: "Durable Objects" }).click();
    await page.getByText("Classes").waitFor();
    await instanceRow(alpha).click();
    await entryRow("text").getByText('"café ☃"').waitFor();
    await entryRow("when").getByText('"2024-03-01T14:05:09.123Z"').waitFor();
    await entryRow("nested").getByText('{"list":[1,"two"],"flag":true}').waitFor();
    await page.getByText("6 entries").waitFor();
    t.diagnostic(`screenshots: ${await shootBoth("durable-objects-storage")}`);

    await page.getByRole("tab", { name: "Alarms" }).click();
    await page.getByText("Alarm Scheduled").waitFor();
    await page.getByText(/\d+h \d+m remaining/).waitFor();
    t.diagnostic(`screenshots: ${await shootBoth("durable-objects-alarm")}`);

    // The search narrows the list; the badge still counts every instance.
    await page.getByLabel("Search instances").fill(beta.slice(0, 12).toUpperCase());
    assert.equal(await page.getByTestId("do-instance").count(), 1);
    await page.getByRole("button", { name: "Clear search" }).click();
    assert.equal(await page.getByTestId("do-instance").count(), 2);
  });

  flow("deletes a key, exports, imports into another instance and clears", async () => {
    await page.getByRole("tab", { name: "Storage" }).click();
    await page.getByRole("button", { name: "Delete count" }).click();
    await toast("Key deleted");
    await entryRow("count").waitFor({ state: "detached" });
    assert.equal("count" in (await readState("alpha")), false);

    const exportPath = join(work.path, "alpha-state.json");
    await page.getByRole("button", { name: "Export" }).click();
    await answerPathPrompt(exportPath);
    await toast("State exported");
    const document = readFileSync(exportPath, "utf8");
    assert.equal(JSON.parse(document).instance_id, alpha);

    await instanceRow(beta).click();
    await entryRow("touched").waitFor();
    await page.getByRole("button", { name: "Import" }).click();
    const dialog = page.getByRole("dialog", { name: "Import State" });
    await dialog.getByLabel("State JSON").fill(document);
    await dialog.getByRole("button", { name: "Import" }).click();
    await toast("State imported");
    await entryRow("text").waitFor();
    const imported = await readState("beta");
    assert.equal(imported.touched, undefined);
    assert.equal(imported.map, 'Map([["a",1]])');

    await page.getByRole("button", { name: "Clear", exact: true }).click();
    await page.getByRole("alertdialog", { name: "Clear Storage?" }).getByRole("button", { name: "Clear Storage" }).click();
    await toast("Storage cleared");
    await page.getByText("No storage entries").waitFor();
    assert.deepEqual(await readState("beta"), {});
  });

  flow("sends a request to the instance's own fetch() and shows the reply", async (t) => {
    await instanceRow(alpha).click();
    await page.getByRole("tab", { name: "Fetch" }).click();
    await page.getByText("Send a request to the DO's fetch() handler").waitFor();
    await page.getByRole("button", { name: "GET" }).click();
    await page.getByRole("menuitem", { name: "POST" }).click();
    await page.getByLabel("Request path").fill("echo?x=1");
    await page.getByLabel("Request body").fill('{"hello":"world"}');
    await page.getByText("17B").waitFor();
    await page.getByRole("button", { name: "Send" }).click();
    await page.getByText("200 OK").waitFor();
    const body = page.getByTestId("do-fetch-body");
    await body.getByText('"method": "POST"').waitFor();
    assert.deepEqual(JSON.parse(await body.innerText()), {
      method: "POST",
      path: "/echo",
      search: "?x=1",
      contentType: "application/json",
      body: '{"hello":"world"}',
    });
    await page.getByRole("button", { name: /Headers/ }).click();
    await page.getByText("x-echo: 1").waitFor();
    t.diagnostic(`screenshots: ${await shootBoth("durable-objects-fetch")}`);

    // The instance the worker reaches by name is the one that answered.
    await page.getByRole("button", { name: "POST" }).click();
    await page.getByRole("menuitem", { name: "GET" }).click();
    await page.getByLabel("Request path").fill("");
    await page.getByLabel("Request path").press("Enter");
    await body.getByText("1", { exact: true }).waitFor();
    assert.equal((await readState("alpha")).count, "1");
  });

  flow("creates snapshots, restores one over the running server and deletes them", async (t) => {
    await page.getByRole("navigation").getByRole("link", { name: "Snapshots" }).click();
    await page.getByText("No Snapshots Yet").waitFor();

    for (const name of ["  nightly  ", "pre-migration"]) {
      await page.getByRole("button", { name: "Create", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Create Snapshot" });
      await dialog.getByText("Snapshot size:").waitFor();
      await dialog.getByLabel("Snapshot Name").fill(name);
      await dialog.getByRole("button", { name: "Create", exact: true }).click();
      await dialog.waitFor({ state: "detached" });
      await page.getByTestId("snapshot-row").filter({ hasText: name.trim() }).waitFor();
    }
    // A name taken already is refused and the dialog keeps it.
    await page.getByRole("button", { name: "Create", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Create Snapshot" });
    await dialog.getByLabel("Snapshot Name").fill("nightly");
    await dialog.getByRole("button", { name: "Create", exact: true }).click();
    await toast("Failed to create snapshot");
    assert.equal(await dialog.getByLabel("Snapshot Name").inputValue(), "nightly");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    t.diagnostic(`screenshots: ${await shootBoth("snapshots")}`);

    // Changed after the snapshot; the restore takes it back.
    assert.equal(await worker("name=beta&op=touch"), "touched");
    await page.getByTestId("snapshot-row").filter({ hasText: "nightly" }).getByRole("button", { name: "Restore" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Restore Snapshot?" });
    await confirm.getByText("The server will be automatically restarted.").waitFor();
    await confirm.getByRole("button", { name: "Restore" }).click();
    await toast("Snapshot restored and server restarted");
    await page.getByTestId("server-status").filter({ hasText: "Running" }).waitFor({ timeout: START_TIMEOUT_MS });
    const status = await serve.call("get_wrangler_status", { projectPath: project.dir });
    assert.equal(status.port, port, "restarted with the stored extra arguments");
    assert.deepEqual(await readState("beta"), {});
    assert.equal((await readState("alpha")).text, '"café ☃"');

    await page.getByRole("button", { name: "Delete pre-migration" }).click();
    await page.getByRole("alertdialog", { name: "Delete Snapshot?" }).getByRole("button", { name: "Delete" }).click();
    await toast("Snapshot deleted");
    await page.getByRole("button", { name: "Reset" }).click();
    const all = page.getByRole("alertdialog", { name: "Delete All Snapshots?" });
    await all.getByText("Are you sure you want to delete all 1 snapshot? This action cannot be undone.").waitFor();
    await all.getByRole("button", { name: "Delete All" }).click();
    await toast("Deleted 1 snapshot");
    await page.getByText("No Snapshots Yet").waitFor();
  });

  flow("restores over a server that moved off its taken configured port and keeps that port", async (t) => {
    await steps.stopFromBar(page);
    const configured = await freePort();
    const holder = await holdPort(configured);
    try {
      await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: "" });
      configureDevPort(project.dir, configured);
      await steps.startManaged(page);
      const conflict = page.getByRole("dialog", { name: "Port In Use" });
      await conflict.getByText(`Port ${configured} is already in use`).waitFor({ timeout: 30_000 });
      await conflict.getByRole("button", { name: /Use Alternative Port/ }).click();
      if (!(await steps.waitForStart(page, t))) return;
      port = await steps.closeStartedModal(page);
      assert.notEqual(port, configured);

      await page.getByRole("button", { name: "Create", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Create Snapshot" });
      await dialog.getByLabel("Snapshot Name").fill("moved-port");
      await dialog.getByRole("button", { name: "Create", exact: true }).click();
      await dialog.waitFor({ state: "detached" });
      assert.equal(await worker("name=beta&op=touch"), "touched");

      await steps.dismissToasts(page);
      await page.getByTestId("snapshot-row").filter({ hasText: "moved-port" }).getByRole("button", { name: "Restore" }).click();
      const confirm = page.getByRole("alertdialog", { name: "Restore Snapshot?" });
      await confirm.getByRole("button", { name: "Restore" }).click();
      const outcome = page
        .getByRole("status")
        .filter({ hasText: /Snapshot restored and server restarted|Failed to restore snapshot/ })
        .first();
      await outcome.waitFor({ timeout: START_TIMEOUT_MS });
      assert.match(await outcome.innerText(), /Snapshot restored and server restarted/);
      await confirm.waitFor({ state: "detached" });
      await page.getByTestId("server-status").filter({ hasText: "Running" }).waitFor({ timeout: START_TIMEOUT_MS });
      const status = await serve.call("get_wrangler_status", { projectPath: project.dir });
      assert.equal(status.running, true);
      assert.equal(status.port, port, "back on the port it ran on, not the configured one");
      assert.deepEqual(await readState("beta"), {});
      // With the success toast still in the picture.
      t.diagnostic(`screenshots: ${(await shootSizes(page, "snapshots-restored-on-moved-port", { settleMs: 300 })).join(", ")}`);
    } finally {
      await holder.release();
    }
  });
});
