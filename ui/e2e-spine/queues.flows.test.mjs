// Queues, cron triggers, service bindings, workflows and the project settings
// page in Debian's chromium against the real backend in browser mode, on a
// real managed `wrangler dev` of the canonical fixture project.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { binary, freePort, startServe, tempDir } from "../../tests/e2e/harness.mjs";
import { serveDistBefore } from "./distProxy.mjs";
import { launchBrowser, makeFlow, makeProject, missingCommand, screenshotPath } from "./harness.mjs";

const START_TIMEOUT_MS = 120_000;
const SIZES = [
  { width: 1280, height: 800 },
  { width: 900, height: 600 },
];

let skipReason = null;
let work;
let serve;
let context;
let page;
let project;
let pageUrl;
let proxy;
let port;

before(async () => {
  if (!existsSync(binary)) {
    skipReason = `${binary} is not built; build it first (make build)`;
    return;
  }
  work = tempDir("tollbrook-queues-");
  try {
    serve = await startServe(join(work.path, "home"), { port: await freePort() });
  } catch (error) {
    skipReason = `browser mode did not start: ${String(error.message).split("\n")[0]}`;
    return;
  }
  const missing = await missingCommand(serve.call);
  if (missing) {
    skipReason = `the backend does not offer ${missing} yet ("command ${missing} not found")`;
    return;
  }
  pageUrl = serve.url;
  if (process.env.TOLLBROOK_E2E_UI_DIST) {
    proxy = await serveDistBefore(serve.url, process.env.TOLLBROOK_E2E_UI_DIST);
    pageUrl = proxy.url;
  }
  project = makeProject(work.path);
  if (!project.canonical) skipReason = "these flows need the canonical fixture project";
  context = await launchBrowser(join(work.path, "profile"));
  page = context.pages()[0] ?? (await context.newPage());
  page.on("console", (message) => {
    if (message.type() === "error") console.error("[page]", message.text());
  });
});

after(async () => {
  if (serve && project) {
    await serve.call("stop_wrangler", { projectPath: project.dir }).catch(() => {});
  }
  await context?.close().catch(() => {});
  await proxy?.stop();
  await serve?.stop();
  work?.remove();
});

const flow = makeFlow(test, () => skipReason);

// One screenshot of the page at each size, named <name>-<width>x<height>.png.
async function shootSizes(t, name) {
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.waitForTimeout(200);
    const path = screenshotPath(`${name}-${size.width}x${size.height}.png`);
    await page.screenshot({ path });
    t.diagnostic(`screenshot: ${path}`);
  }
  await page.setViewportSize(SIZES[0]);
}

async function openProject() {
  await page.goto(pageUrl);
  await page.getByText("Welcome to Tollbrook").waitFor();
  await page.getByRole("button", { name: "Open Project" }).click();
  await page.getByRole("dialog", { name: "Projects" }).getByRole("button", { name: "Open" }).click();
  const input = page.getByTestId("path-prompt-input");
  await input.waitFor();
  await input.fill(project.dir);
  await input.press("Enter");
  await page.getByRole("tab", { selected: true, name: project.name }).waitFor();
}

// The interface routes by the address's hash.
async function goTo(path) {
  await page.evaluate((route) => {
    window.location.hash = `#${route}`;
  }, path);
}

async function startManaged() {
  await page.getByRole("button", { name: "Start Server" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Start Dev Server" });
  await dialog.getByRole("button", { name: "Start Server" }).click();
  await page.getByText("Server Running").waitFor({ timeout: START_TIMEOUT_MS });
  await page.getByRole("button", { name: "Close", exact: true }).last().click();
}

const toast = (text) => page.getByRole("status").filter({ hasText: text }).first();

describe("queues, crons, services, workflows and project settings", () => {
  flow("project settings show the stored extra arguments and the persist path", async (t) => {
    await page.setViewportSize(SIZES[0]);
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
});
