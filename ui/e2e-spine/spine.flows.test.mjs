// The spine as a newcomer meets it, in Debian's chromium against the real
// backend in browser mode and a real `wrangler dev`: the door without a
// token, one project per folder, a start that fails to build, a configuration
// that stops reading, removing a running project, and the smallest window.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { freePort, waitFor } from "../../tests/e2e/harness.mjs";
import { launchBrowser, makeFlow, makeProject, screenshotPath, startBackend } from "./harness.mjs";
import * as steps from "./pageSteps.mjs";

// Sixty characters: the longest names still have to fit the smallest window.
const LONG_NAME = "tollbrook-spine-newcomer-with-a-rather-long-worker-name-abcd";
const SIZES = [
  [1280, 800],
  [900, 600],
];

let missing = null;
let work;
let serve;
let context;
let page;
let project;
let pageUrl;
let proxy;

before(async () => {
  ({ work, serve, proxy, pageUrl, missing } = await startBackend("tollbrook-spine-newcomer-"));
  if (missing) return;
  const home = join(work.path, "home");
  mkdirSync(home, { recursive: true });
  // Under the home folder, so that a typed "~" reaches it.
  project = makeProject(home);
  const config = join(project.dir, "wrangler.toml");
  writeFileSync(config, readFileSync(config, "utf8").replace(/^name\s*=\s*"[^"]+"/m, `name = "${LONG_NAME}"`));
  project.name = LONG_NAME;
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

const flow = makeFlow(test, () => missing);

async function shootSizes(target, name, t) {
  for (const [width, height] of SIZES) {
    await target.setViewportSize({ width, height });
    const path = screenshotPath(`${name}-${width}x${height}.png`);
    await target.screenshot({ path });
    t.diagnostic(`screenshot: ${path}`);
  }
}

const projectTab = () => page.getByRole("tab", { name: new RegExp(`^${LONG_NAME}`) });
const sourceFile = () => join(project.dir, "src", "index.ts");

async function openFromWelcome(path) {
  await page.getByRole("button", { name: "Open Project" }).click();
  await page.getByRole("dialog", { name: "Projects" }).getByRole("button", { name: "Open", exact: true }).click();
  await steps.answerPathPrompt(page, path);
}

async function startAndWait(t) {
  const port = await freePort();
  await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: `--port ${port}` });
  await steps.startManaged(page);
  if (!(await steps.waitForStart(page, t))) return false;
  await steps.closeStartedModal(page);
  await page.getByTestId("server-status").filter({ hasText: "Running" }).waitFor();
  return true;
}

describe("the spine as a newcomer meets it", () => {
  flow("an address without this run's token says what it needs", async (t) => {
    const origin = new URL(pageUrl).origin;
    for (const [url, name] of [
      [`${origin}/`, "door-no-token"],
      [`${origin}/?token=${"0".repeat(64)}`, "door-stale-token"],
    ]) {
      const door = await context.newPage();
      try {
        await door.goto(url);
        await door.getByRole("heading", { name: "Open Tollbrook with its link" }).waitFor();
        assert.match(await door.getByRole("alert").innerText(), /token of an earlier run/);
        assert.equal(await door.getByText("Welcome to Tollbrook").count(), 0);
        await shootSizes(door, name, t);
      } finally {
        await door.close();
      }
    }
  });

  flow("every spelling of the folder opens the same project", async () => {
    await page.goto(pageUrl);
    await page.getByText("Welcome to Tollbrook").waitFor();
    await openFromWelcome(`${project.dir}/`);
    await projectTab().and(page.getByRole("tab", { selected: true })).waitFor();
    await page.getByRole("button", { name: "New tab" }).click();
    await openFromWelcome(`~//${basename(project.dir)}/`);
    await projectTab().and(page.getByRole("tab", { selected: true })).waitFor();
    assert.equal(await projectTab().count(), 1);
    const recent = await serve.call("get_recent_projects");
    assert.deepEqual(
      recent.map((p) => p.path),
      [project.dir],
    );
    // The home tab left over from the second opening.
    await page.getByRole("tab", { name: "New Tab" }).getByRole("button", { name: "Close tab" }).click();
  });

  flow("project tabs answer the keyboard and Escape closes the picker", async () => {
    await page.getByRole("button", { name: "New tab" }).click();
    await page.getByRole("tab", { name: "New Tab", selected: true }).waitFor();
    await projectTab().focus();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("role")), "tab");
    await page.keyboard.press("Enter");
    await projectTab().and(page.getByRole("tab", { selected: true })).waitFor();
    assert.equal(await projectTab().getAttribute("title"), LONG_NAME);

    await page.getByRole("tab", { name: "New Tab" }).click();
    await page.getByRole("button", { name: "Open Project" }).click();
    const picker = page.getByRole("dialog", { name: "Projects" });
    await picker.waitFor();
    await page.keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });
    await page.getByRole("tab", { name: "New Tab" }).getByRole("button", { name: "Close tab" }).click();
  });

  flow("a configuration that stops reading shows on the dashboard, and the viewer follows the file", async (t) => {
    const config = join(project.dir, "wrangler.toml");
    const good = readFileSync(config, "utf8");
    await page.getByText("Total Bindings").waitFor();
    writeFileSync(config, `${good}\n[broken\n`);
    const alert = page.getByRole("alert").filter({ hasText: "could not be read" });
    await alert.waitFor({ timeout: 15_000 });
    const reading = await alert.innerText();
    assert.match(reading, /line \d+, column \d+/);
    assert.match(reading, /\n\d+ \| \[broken\n/, "the quoted line keeps its own line");
    await shootSizes(page, "dashboard-config-error", t);
    writeFileSync(config, good);
    await alert.waitFor({ state: "detached", timeout: 15_000 });

    await page.getByRole("button", { name: "wrangler.toml" }).click();
    const viewer = page.getByRole("dialog", { name: "wrangler.toml" });
    try {
      await viewer.getByText(LONG_NAME).waitFor();
      // At the top, where the editor draws it without scrolling.
      const marker = `# seen by the viewer ${Date.now()}`;
      writeFileSync(config, `${marker}\n${good}`);
      await viewer.getByText(marker).waitFor({ timeout: 15_000 });
    } finally {
      await page.keyboard.press("Escape");
      await viewer.waitFor({ state: "detached" });
      writeFileSync(config, good);
    }
  });

  flow("the running dashboard keeps a 60-character name readable at 900 × 600", async (t) => {
    await page.setViewportSize({ width: 900, height: 600 });
    const start = page.getByRole("button", { name: "Start Server" }).first();
    const startBox = await start.boundingBox();
    assert.ok(startBox && startBox.height <= 32, `Start Server wraps: ${JSON.stringify(startBox)}`);
    if (!(await startAndWait(t))) return;
    try {
      const dotBox = await projectTab().locator("[data-status]").boundingBox();
      assert.equal(Math.round(dotBox?.width ?? 0), 8);
      assert.match((await projectTab().getAttribute("title")) ?? "", new RegExp(`^${LONG_NAME}:\\d+$`));
      const barName = page.getByTestId("bar-project-name");
      assert.equal(await barName.getAttribute("title"), LONG_NAME);
      const nameBox = await barName.boundingBox();
      assert.ok(nameBox && nameBox.width >= 120, `the project name keeps a readable part: ${JSON.stringify(nameBox)}`);
      await shootSizes(page, "dashboard-running-long-name", t);
    } finally {
      await steps.stopFromBar(page);
    }
  });

  flow("a build error ends the start at once and shows only that start's output, in colour", async (t) => {
    const good = readFileSync(sourceFile(), "utf8");
    writeFileSync(sourceFile(), `${good}\nexport const broken = ;\n`);
    try {
      const began = Date.now();
      await steps.startManaged(page);
      const dialog = page.getByRole("dialog", { name: "Server Failed to Start" });
      await dialog.waitFor({ timeout: 45_000 });
      // Before, the health check ran out its attempts: over 80 s.
      assert.ok(Date.now() - began < 45_000);
      const text = await dialog.innerText();
      assert.match(text, /Build failed/);
      assert.doesNotMatch(text, /Ready on/, "the earlier run's output is not shown");
      assert.doesNotMatch(text, /\u001b|\[\d+(;\d+)*m/, "no escape codes as text");
      const output = dialog.getByTestId("build-output");
      assert.ok((await output.locator("span[style*='color']").count()) > 0, "colours are rendered");
      // The error lines come last.
      await output.evaluate((element) => element.scrollTo(0, element.scrollHeight));
      await shootSizes(page, "start-failure", t);
      await page.setViewportSize({ width: 900, height: 600 });
      const retry = dialog.getByRole("button", { name: "Retry" });
      await retry.scrollIntoViewIfNeeded();
      assert.ok(await retry.isVisible());
      await dialog.getByRole("button", { name: "Close", exact: true }).last().click();
    } finally {
      writeFileSync(sourceFile(), good);
    }
  });

  flow("a server that exits before it is ready shows wrangler's own error lines in the failure dialog", async () => {
    const config = join(project.dir, "wrangler.toml");
    const good = readFileSync(config, "utf8");
    writeFileSync(config, `${good}\n[build]\ncommand = "no-such-build-tool"\n`);
    try {
      await steps.startManaged(page);
      const dialog = page.getByRole("dialog", { name: "Server Failed to Start" });
      await dialog.waitFor({ timeout: 45_000 });
      const error = await dialog.getByTestId("start-error").innerText();
      assert.match(error, /^Wrangler started but health check failed: Process exited during startup/);
      assert.match(error, /no-such-build-tool: not found/);
      assert.match(error, /✘ \[ERROR\] Running custom build `no-such-build-tool` failed/);
      assert.doesNotMatch(error, /\u001b|\[\d+(;\d+)*m/, "no escape codes as text");
      await dialog.getByRole("button", { name: "Close", exact: true }).last().click();
    } finally {
      writeFileSync(config, good);
    }
  });

  flow("removing a running project that is not the active tab asks, stops it and removes it", async (t) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    if (!(await startAndWait(t))) return;
    await page.getByRole("button", { name: "New tab" }).click();
    await page.getByRole("button", { name: "Open Project" }).click();
    const picker = page.getByRole("dialog", { name: "Projects" });
    const row = picker.getByRole("button", { name: new RegExp(LONG_NAME) });
    await row.focus();
    const remove = picker.getByRole("button", { name: "Remove project" });
    assert.ok(await remove.isVisible(), "the remove button shows for a focused row");
    await remove.click();
    const confirm = page.getByRole("alertdialog", { name: "Server Running" });
    await confirm.waitFor();
    await confirm.getByRole("button", { name: "Stop & Close" }).click();
    await confirm.waitFor({ state: "detached", timeout: 60_000 });
    await waitFor(
      async () => !(await serve.call("get_wrangler_status", { projectPath: project.dir })).running,
      30_000,
      "the removed project's server to stop",
    );
    await waitFor(async () => (await serve.call("get_recent_projects")).length === 0, 10_000, "the removal");
    assert.equal(await projectTab().count(), 0);
  });
});
