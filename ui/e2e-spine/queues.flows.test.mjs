// Queues, cron triggers, service bindings, workflows and the project settings
// page in Debian's chromium against the real backend in browser mode, on a
// real managed `wrangler dev` of the canonical fixture project.
import assert from "node:assert/strict";
import { appendFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { freePort } from "../../tests/e2e/harness.mjs";
import { makeFlow, otherFixture, SHOT_SIZES, shootSizes as shootAt, startSpine, stopSpine } from "./harness.mjs";
import * as steps from "./pageSteps.mjs";

const START_TIMEOUT_MS = steps.START_TIMEOUT_MS;

let spine;
let missing = null;
let serve;
let page;
let project;
let pageUrl;
let port;

before(async () => {
  spine = await startSpine("tollbrook-queues-");
  ({ missing, serve, page, project, pageUrl } = spine);
});

after(() => stopSpine(spine));

const flow = makeFlow(test, () => missing, { skip: otherFixture });

// One screenshot of the page at each size, named <name>-<width>x<height>.png.
async function shootSizes(t, name) {
  for (const path of await shootAt(page, name)) t.diagnostic(`screenshot: ${path}`);
}

const openProject = () => steps.openProject(page, pageUrl, project.dir, project.name);

// The interface routes by the address's hash.
async function goTo(path) {
  await page.evaluate((route) => {
    window.location.hash = `#${route}`;
  }, path);
}

async function startManaged() {
  await steps.startManaged(page);
  await page.getByText("Server Running").waitFor({ timeout: START_TIMEOUT_MS });
  await page.getByRole("button", { name: "Close", exact: true }).last().click();
}

const toast = (text) => page.getByRole("status").filter({ hasText: text }).first();

describe("queues, crons, services, workflows and project settings", () => {
  flow("project settings show the stored extra arguments and the persist path", async (t) => {
    await page.setViewportSize(SHOT_SIZES[0]);
    port = await freePort();
    await serve.call("add_project", { path: project.dir });
    const stored = `--persist-to ./data --port ${port}`;
    await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: stored });
    await openProject();
    await goTo("/project-settings");
    await page.getByRole("textbox", { name: "Extra arguments" }).waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Extra arguments" }).inputValue(), stored);
    await page.getByText(`${project.dir}/data`, { exact: true }).waitFor();
    await page.getByText("Custom", { exact: true }).waitFor();
    assert.equal(await serve.call("get_persist_path", { projectPath: project.dir }), `${project.dir}/data`);
    await shootSizes(t, "project-settings");

    // Without a custom folder the page shows the backend's own answer.
    await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: `--port ${port}` });
    await page.reload();
    await page.getByText(`${project.dir}/.wrangler/state`, { exact: true }).waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Extra arguments" }).inputValue(), `--port ${port}`);
  });

  flow("queues view sends a message and shows what the consumer received", async (t) => {
    // A service binding for the services view; the worker it names need not run.
    appendFileSync(join(project.dir, "wrangler.toml"), '\n[[services]]\nbinding = "AUTH"\nservice = "auth-worker"\n');
    await page.getByRole("button", { name: "Refresh" }).first().click().catch(() => {});
    await startManaged();
    await goTo("/queues");
    await page.getByRole("heading", { name: "Send Message" }).waitFor();
    await page.getByRole("button", { name: "Send Message" }).click();
    await toast("Message sent successfully").waitFor();
    await page.getByTestId("queue-record").filter({ hasText: '"type": "test"' }).waitFor();
    await shootSizes(t, "queues-producer");

    await page.getByRole("tab", { name: /Consumers/ }).click();
    await page.getByRole("heading", { name: "Consumer: project-jobs" }).waitFor();
    await page.getByTestId("queue-record").filter({ hasText: '{"data":{},"type":"test"}' }).waitFor({ timeout: 30_000 });
    // The message travels as a parsed value, so its members arrive sorted.
    await page.getByText("Attempt 1").first().waitFor();
    await shootSizes(t, "queues-consumer");
  });

  flow("cron triggers view runs the scheduled handler", async (t) => {
    await goTo("/crons");
    await page.getByText("Every 5 minutes").waitFor();
    await page.getByRole("button", { name: "Trigger" }).click();
    await toast('Cron triggered: "*/5 * * * *"').waitFor();
    await page.getByRole("button", { name: "Triggered" }).waitFor();
    const stored = await serve.call("kv_get", { projectPath: project.dir, namespace: "KV", key: "last-cron" });
    assert.equal(stored, "*/5 * * * *");
    await shootSizes(t, "crons");
  });

  flow("service bindings view shows where a binding points", async (t) => {
    await goTo("/services");
    await page.getByText("Usage in Worker").waitFor();
    await page.getByText("auth-worker", { exact: true }).first().waitFor();
    await shootSizes(t, "services");
  });

  flow("workflows view creates instances and shows each status", async (t) => {
    await goTo("/workflows");
    await page.getByText("No instances yet").waitFor();
    const createWith = async (payload) => {
      await page.getByRole("button", { name: "Create", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Create Instance" });
      await dialog.getByLabel("Payload").fill(payload);
      await dialog.getByRole("button", { name: "Create Instance" }).click();
      await dialog.waitFor({ state: "detached" });
    };
    // Plain text is refused in the dialog and nothing is sent.
    await page.getByRole("button", { name: "Create", exact: true }).click();
    await page.getByLabel("Payload").fill("not json");
    await page.getByRole("button", { name: "Create Instance" }).click();
    await page.getByText("Invalid JSON").waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();

    await createWith('{"value": "from-ui"}');
    await toast("Workflow instance created:").waitFor();
    await createWith('{"fail": true}');
    await createWith('{"wait": true}');
    await createWith('{"wait": true}');
    const list = async () =>
      (await serve.call("workflow_list_instances", { projectPath: project.dir, binding: "FLOW", limit: 10 })).instances;
    const instances = await list();
    assert.equal(instances.length, 4);
    // Newest first: the two waiting ones, then the failing and the completing one.
    const [waitB, waitA] = instances;
    await serve.call("workflow_pause", { projectPath: project.dir, binding: "FLOW", instanceId: waitA.id });
    await serve.call("workflow_terminate", { projectPath: project.dir, binding: "FLOW", instanceId: waitB.id });
    const badges = page.getByTestId("workflow-instance").getByTestId("workflow-status");
    for (const label of ["complete", "errored", "paused", "terminated"]) {
      await badges.filter({ hasText: new RegExp(`^${label}$`) }).first().waitFor({ timeout: 30_000 });
    }
    await page.getByTestId("workflow-instance").filter({ hasText: "complete" }).click();
    await page.getByText('"from-ui"').waitFor();
    await shootSizes(t, "workflows");

    // Resumed, the paused one runs again.
    await serve.call("workflow_resume", { projectPath: project.dir, binding: "FLOW", instanceId: waitA.id });
    await page.getByTestId("workflow-instance").filter({ hasText: waitA.id }).getByText("running", { exact: true }).waitFor({ timeout: 30_000 });
    await page.getByTestId("workflow-instance").filter({ hasText: "errored" }).click();
    await page.getByText("flow failed on purpose").waitFor();
  });
});
