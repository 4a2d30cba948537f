// The interface's main flows in Debian's chromium against the real backend in
// browser mode: open a project, restore it after a reload, start, watch,
// stop, and resolve a port conflict.
import assert from "node:assert/strict";
import { appendFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { componentMissing, freePort } from "../../tests/e2e/harness.mjs";
import { configureDevPort, holdPort, makeFlow, screenshotPath, startSpine, stopSpine } from "./harness.mjs";
import * as steps from "./pageSteps.mjs";

let missing = null;
let serve;
let context;
let page;
let project;
let pageUrl;
let startsUnavailable = false;

let spine;

before(async () => {
  spine = await startSpine("tollbrook-spine-");
  ({ missing, serve, pageUrl, project, context, page } = spine);
});

after(() => stopSpine(spine));

const flow = makeFlow(test, () => missing);

async function shoot(name, clip) {
  const path = screenshotPath(name);
  await page.screenshot({ path, clip });
  return path;
}

const statusLabel = () => page.getByTestId("server-status");
const answerPathPrompt = (path) => steps.answerPathPrompt(page, path);
const startManaged = () => steps.startManaged(page);
const waitForStart = (t) => steps.waitForStart(page, t);
const closeStartedModal = () => steps.closeStartedModal(page);
const stopFromBar = () => steps.stopFromBar(page);

describe("interface spine", () => {
  flow("opens a project through the in-page path prompt", async (t) => {
    await steps.openProject(page, pageUrl, project.dir, project.name);
    await page.waitForFunction((name) => document.title === `Tollbrook - ${name}`, project.name);
    await page.getByText("Total Bindings").waitFor();
    if (project.canonical) {
      // One each of D1, KV, R2, a Durable Object, a queue and a workflow; crons are not counted.
      const total = page.getByTestId("stat-card").filter({ hasText: "Total Bindings" });
      await total.getByText("6", { exact: true }).waitFor();
    }
    t.diagnostic(`screenshot: ${await shoot("dashboard.png")}`);
  });

  flow("restores the open tab after a reload", async () => {
    await page.reload();
    await page.getByRole("tab", { selected: true, name: project.name }).waitFor();
    await page.getByText("Total Bindings").waitFor();
    assert.equal(await page.title(), `Tollbrook - ${project.name}`);
  });

  flow("starts in managed mode, shows it running, and stops after confirmation", async (t) => {
    const port = await freePort();
    await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: `--port ${port}` });
    await startManaged();
    if (!(await waitForStart(t))) {
      startsUnavailable = true;
      return;
    }
    assert.equal(await closeStartedModal(), port);
    await statusLabel().filter({ hasText: "Running" }).waitFor();
    t.diagnostic(`screenshot: ${await shoot("dev-server-running.png", { x: 0, y: 0, width: 1400, height: 90 })}`);
    const status = await serve.call("get_wrangler_status", { projectPath: project.dir });
    assert.equal(status.running && status.ready, true);
  });

  flow("prompts when the configuration changes while the server runs", async (t) => {
    if (startsUnavailable) return componentMissing(t, "the backend cannot start dev servers");
    appendFileSync(join(project.dir, "wrangler.toml"), `\n# edited by the test ${Date.now()}\n`);
    const prompt = page.getByRole("alertdialog", { name: "Config File Changed" });
    await prompt.waitFor({ timeout: 15_000 });
    await prompt.getByRole("button", { name: "Dismiss" }).click();
    await prompt.waitFor({ state: "detached" });
    await stopFromBar();
  });

  flow("resolves a taken port with an alternative port", async (t) => {
    const port = await freePort();
    const holder = await holdPort(port);
    try {
      await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: "" });
      configureDevPort(project.dir, port);
      await startManaged();
      const conflict = page.getByRole("dialog", { name: "Port In Use" });
      await conflict.getByText(`Port ${port} is already in use`).waitFor({ timeout: 30_000 });
      await conflict.getByRole("button", { name: /Use Alternative Port/ }).click();
      if (!(await waitForStart(t))) return;
      const started = await closeStartedModal();
      assert.notEqual(started, port);
      await statusLabel().filter({ hasText: "Running" }).waitFor();
      await stopFromBar();
    } finally {
      await holder.release();
    }
  });
});
