// The tab bar full of projects and the hover labels of the buttons that open
// a menu or a dialog, in Debian's chromium against the real backend in
// browser mode and a real `wrangler dev`. Scroll bars are drawn here as in a
// desktop window (headless chromium hides them unless told otherwise).
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { freePort, launchBrowser as launchChromium, repoRoot } from "../../tests/e2e/harness.mjs";
import { makeFlow, makeProject, reportPageErrors, screenshotPath, startBackend } from "./harness.mjs";
import * as steps from "./pageSteps.mjs";

const TABS = 8;
const pinnedWrangler = JSON.parse(
  readFileSync(join(repoRoot, "tests", "e2e", "node_modules", "wrangler", "package.json"), "utf8"),
).version;

let missing = null;
let work;
let serve;
let proxy;
let pageUrl;
let context;
let page;
const projects = [];

before(async () => {
  ({ work, serve, proxy, pageUrl, missing } = await startBackend("tollbrook-tabs-"));
  if (missing) return;
  for (let i = 0; i < TABS; i++) {
    const root = join(work.path, `p${i}`);
    mkdirSync(root);
    const project = makeProject(root);
    const config = join(project.dir, "wrangler.toml");
    project.name = `tabbed-worker-${i}`;
    writeFileSync(config, readFileSync(config, "utf8").replace(/^name\s*=\s*"[^"]+"/m, `name = "${project.name}"`));
    projects.push(project);
  }
  await serve.call("set_project_extra_args", { projectPath: projects[0].dir, extraArgs: `--port ${await freePort()}` });
  context = await launchChromium(join(work.path, "profile"), {
    viewport: { width: 1280, height: 800 },
    ignoreDefaultArgs: ["--hide-scrollbars"],
  });
  page = context.pages()[0] ?? (await context.newPage());
  reportPageErrors(page);
});

after(async () => {
  if (serve && projects[0]) await serve.call("stop_wrangler", { projectPath: projects[0].dir }).catch(() => {});
  await context?.close().catch(() => {});
  await proxy?.stop();
  await serve?.stop();
  work?.remove();
});

const flow = makeFlow(test, () => missing);

async function shoot(t, name) {
  await steps.dismissToasts(page);
  const path = screenshotPath(`${name}.png`);
  await page.screenshot({ path });
  t.diagnostic(`screenshot: ${path}`);
}

async function openFromPicker(project) {
  await page.keyboard.press("Control+o");
  await page.getByRole("dialog", { name: "Projects" }).getByRole("button", { name: "Open", exact: true }).click();
  await steps.answerPathPrompt(page, project.dir);
  await page.getByRole("tab", { selected: true, name: project.name }).waitFor();
}

// The hover label of the control, once it has had time to show.
async function hoverLabel(control, text) {
  await control.hover();
  const label = page.getByRole("tooltip").filter({ hasText: text });
  await label.waitFor({ state: "visible" });
  // It fades in after a short delay.
  await label.evaluate(
    (el) => new Promise((done) => {
      const check = () => (getComputedStyle(el).opacity === "1" ? done() : requestAnimationFrame(check));
      check();
    }),
  );
  return label;
}

describe("tabs and hover labels", () => {
  flow("eight project tabs keep their labels clear of a scroll bar and show the active one", async (t) => {
    await steps.openProject(page, pageUrl, projects[0].dir, projects[0].name);
    for (const project of projects.slice(1)) await openFromPicker(project);
    const strip = page.getByRole("tablist");
    const box = await strip.evaluate((el) => ({
      overflowing: el.scrollWidth > el.clientWidth,
      // Anything between the border and the content box is a scroll bar.
      scrollBar: el.offsetHeight - el.clientHeight - parseFloat(getComputedStyle(el).borderBottomWidth),
    }));
    assert.ok(box.overflowing, "eight tabs are more than the bar holds");
    assert.equal(box.scrollBar, 0, "a scroll bar takes room from the tab labels");
    const last = page.getByRole("tab", { selected: true, name: projects[TABS - 1].name });
    const inView = async (tab) => {
      const [a, b] = [await tab.boundingBox(), await strip.boundingBox()];
      return a !== null && b !== null && a.x >= b.x - 1 && a.x + a.width <= b.x + b.width + 1;
    };
    assert.ok(await inView(last), "the tab just opened is in view");
    await shoot(t, "tabs-eight-projects");

    // The first tab, by the keyboard, comes back into view.
    for (let i = 1; i < TABS; i++) await page.keyboard.press("Control+Shift+BracketLeft");
    const first = page.getByRole("tab", { selected: true, name: projects[0].name });
    await first.waitFor();
    await page.waitForFunction(() => {
      const tab = document.querySelector('[role="tab"][aria-selected="true"]');
      const bar = document.querySelector('[role="tablist"]');
      return tab && bar && tab.getBoundingClientRect().left >= bar.getBoundingClientRect().left - 1;
    });
    // The wheel scrolls the strip sideways.
    await strip.hover();
    await page.mouse.wheel(0, 600);
    await page.waitForFunction(() => (document.querySelector('[role="tablist"]')?.scrollLeft ?? 0) > 0);
  });

  flow("the Project Settings label steps aside for the dialog its button opens", async (t) => {
    const button = page.getByRole("button", { name: "Project Settings" });
    const label = await hoverLabel(button, "Project Settings");
    await shoot(t, "tooltip-project-settings-hover");
    await button.click();
    const dialog = page.getByRole("dialog", { name: "Project Settings" });
    await dialog.waitFor();
    // The wrangler that starts this project (the pinned one, first on PATH).
    await dialog.getByText(`v${pinnedWrangler}`, { exact: true }).waitFor();
    assert.equal(await label.isVisible(), false, "the label stays over the dialog");
    await shoot(t, "tooltip-project-settings-dialog");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden" });
  });

  flow("Templates and History labels step aside for their menus; Run after a trailing comment runs the statement", async (t) => {
    await steps.startManaged(page);
    assert.ok(await steps.waitForStart(page, t));
    // The active tab, widened by its port, stays whole in view.
    await page.waitForFunction(() => {
      const tab = document.querySelector('[role="tab"][aria-selected="true"]');
      const bar = document.querySelector('[role="tablist"]');
      if (!tab || !bar || !/:\d+/.test(tab.textContent ?? "")) return false;
      const [a, b] = [tab.getBoundingClientRect(), bar.getBoundingClientRect()];
      return a.left >= b.left - 1 && a.right <= b.right + 1;
    });
    await page.getByRole("button", { name: "Close", exact: true }).last().click();
    await page.getByRole("navigation").getByRole("link", { name: "D1 Databases" }).first().click();
    await page.locator(".cm-content").waitFor();

    // The cursor ends after the comment, as typing leaves it.
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("SELECT 4 AS id; -- X");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Run", exact: true }).click();
    await page.getByText("1 rows", { exact: true }).waitFor();
    assert.equal(await page.getByText("SQL code did not contain a statement").count(), 0);

    for (const [name, item] of [
      ["Templates", page.getByRole("menuitem", { name: /Select All/ })],
      ["History", page.getByRole("menuitem", { name: /SELECT 4 AS id/ })],
    ]) {
      const button = page.getByRole("button", { name: new RegExp(`^${name}`) });
      const label = await hoverLabel(button, name);
      await button.click();
      await item.waitFor();
      assert.equal(await label.isVisible(), false, `the ${name} label stays over its menu`);
      await shoot(t, `tooltip-${name.toLowerCase()}-menu`);
      await page.keyboard.press("Escape");
      await page.mouse.move(5, 5);
    }
  });
});
