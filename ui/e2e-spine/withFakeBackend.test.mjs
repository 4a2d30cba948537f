// The built page in Debian's chromium against a stand-in backend: checks the
// interface's own behaviour (layouts, dialogs, arguments it sends) without
// needing the real program or wrangler.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromiumPath, tempDir } from "../../tests/e2e/harness.mjs";
import { startFakeBackend } from "./fakeBackend.mjs";
import { launchBrowser, makeFlow, screenshotPath } from "./harness.mjs";

const dist = resolve(new URL(".", import.meta.url).pathname, "..", "dist");

let missing = null;
let work;
let backend;
let context;
let page;
let appDir;
const pageErrors = [];

before(async () => {
  if (!existsSync(join(dist, "index.html"))) {
    missing = "ui/dist is missing; run npm run build first";
    return;
  }
  if (!existsSync(chromiumPath)) {
    missing = `${chromiumPath} is not installed`;
    return;
  }
  work = tempDir("tollbrook-spine-fake-");
  appDir = join(work.path, "shop-api");
  mkdirSync(appDir);
  writeFileSync(join(appDir, "wrangler.toml"), 'name = "shop-api"\nmain = "src/index.js"\n\n[vars]\nA = "1"\n');
  mkdirSync(join(work.path, "empty"));
  backend = await startFakeBackend(dist);
  context = await launchBrowser(join(work.path, "profile"));
  page = context.pages()[0] ?? (await context.newPage());
  page.on("pageerror", (error) => pageErrors.push(error.message));
});

after(async () => {
  await context?.close().catch(() => {});
  await backend?.stop();
  work?.remove();
});

const checkedFlow = makeFlow(test, () => missing);
const flow = (name, body) =>
  checkedFlow(name, async () => {
    await body();
    assert.deepEqual(pageErrors, []);
  });

const callsOf = (name) => backend.calls.filter((c) => c.name === name).map((c) => c.args);

async function openFolder(path) {
  await page.getByRole("dialog", { name: "Projects" }).getByRole("button", { name: "Open" }).click();
  await page.getByTestId("path-prompt-input").fill(path);
  await page.getByRole("button", { name: "OK" }).click();
}

describe("interface against a stand-in backend", () => {
  flow("shows the backend's text for a folder without configuration", async () => {
    await page.goto(backend.url);
    await page.getByRole("button", { name: "Open Project" }).click();
    await openFolder(join(work.path, "empty"));
    await page
      .getByRole("alert")
      .filter({ hasText: `Configuration file not found: expected wrangler.toml or wrangler.json in ${join(work.path, "empty")}` })
      .waitFor();
    assert.equal(await page.getByRole("tab").count(), 0);
    // Escape closes the picker, as it does every other dialog.
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Projects" }).waitFor({ state: "detached" });
  });

  flow("opens a project once, even when chosen twice", async () => {
    await page.keyboard.press("Control+o");
    await openFolder(appDir);
    await page.getByRole("tab", { name: "shop-api" }).waitFor();
    await page.waitForFunction(() => document.title === "Tollbrook - shop-api");
    await page.keyboard.press("Control+o");
    await openFolder(appDir);
    assert.equal(await page.getByRole("tab", { name: "shop-api" }).count(), 1);
    await page.getByRole("link", { name: /D1 Databases/ }).first().waitFor();
    assert.equal(await page.getByTestId("sidebar-badge").first().textContent(), "1");
  });

  flow("keeps bindings out of local storage and restores the tab", async () => {
    const stored = await page.evaluate(() => localStorage.getItem("tollbrook-projects"));
    assert.ok(stored && !stored.includes("bindings"));
    await page.reload();
    await page.getByRole("tab", { name: "shop-api" }).waitFor();
    await page.getByText("Total Bindings").waitFor();
  });

  flow("home tab shows the welcome screen and titles the window Tollbrook", async () => {
    await page.keyboard.press("Control+t");
    await page.getByText("Welcome to Tollbrook").waitFor();
    await page.waitForFunction(() => document.title === "Tollbrook");
    await page.keyboard.press("Control+Shift+BracketLeft");
    await page.getByText("Total Bindings").waitFor();
    await page.getByRole("tab", { name: "New Tab" }).getByRole("button", { name: "Close tab" }).click();
  });

  flow("starts in connect mode without extra arguments", async () => {
    backend.calls.length = 0;
    await page.getByRole("button", { name: "Start Server" }).click();
    const dialog = page.getByRole("dialog", { name: "Start Dev Server" });
    await dialog.getByText("7 of 16 features available").waitFor();
    await dialog.getByRole("button", { name: /Connect/ }).first().click();
    await dialog.getByRole("button", { name: "Connect", exact: true }).click();
    await page.getByText("Server Running").waitFor();
    await page.getByRole("button", { name: "Close", exact: true }).last().click();
    await page.getByTestId("server-status").filter({ hasText: "Connected" }).waitFor();
    assert.deepEqual(callsOf("start_wrangler"), [{ projectPath: appDir, mode: "connect", forcePort: true }]);
  });

  flow("asks before closing a tab whose server runs, then stops it", async () => {
    await page.keyboard.press("Control+w");
    const confirm = page.getByRole("alertdialog", { name: "Server Running" });
    await confirm.getByText('The dev server for "shop-api" is still running. Stop the server and close the tab?').waitFor();
    await confirm.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await page.getByRole("tab", { name: /shop-api/ }).count(), 1);
    await page.getByRole("button", { name: "Stop", exact: true }).click();
    await page.getByRole("alertdialog", { name: "Stop Server?" }).getByRole("button", { name: "Stop Server" }).click();
    await page.getByTestId("server-status").filter({ hasText: "Stopped" }).waitFor();
    await page.getByText("Dev server stopped").waitFor();
  });

  flow("Kill & Start acts on the pid shown, in the chosen mode", async () => {
    await page.getByRole("button", { name: "Project Settings" }).click();
    const settings = page.getByRole("dialog", { name: "Project Settings" });
    await settings.getByText("v4.0.0").waitFor();
    await settings.getByPlaceholder("e.g. --persist-to ./data --port 8788").fill("--persist-to ./data --port 9100");
    await settings.getByRole("button", { name: "Save" }).click();
    await settings.getByText(`${appDir}/data`).waitFor();
    await settings.getByText("Custom").waitFor();
    await page.keyboard.press("Escape");

    backend.holdPort(9100);
    backend.calls.length = 0;
    await page.getByRole("button", { name: "Start Server" }).click();
    await page.getByRole("dialog", { name: "Start Dev Server" }).getByRole("button", { name: "Start Server" }).click();
    const conflict = page.getByRole("dialog", { name: "Port In Use" });
    await conflict.getByText("Process listener (PID: 777) is using this port.").waitFor();
    await conflict.getByRole("button", { name: /Kill & Start/ }).click();
    await page.getByText("Server Running").waitFor();
    await page.getByRole("button", { name: "http://localhost:9100" }).waitFor();
    await page.getByRole("button", { name: "Close", exact: true }).last().click();
    assert.deepEqual(callsOf("start_wrangler"), [
      { projectPath: appDir, mode: "managed", forcePort: true, extraArgs: "--persist-to ./data --port 9100" },
    ]);
    assert.deepEqual(callsOf("kill_and_start_wrangler"), [{ projectPath: appDir, pid: 777, mode: "managed" }]);
    await page.getByRole("tab", { name: "shop-api:9100" }).waitFor();
    await page.screenshot({ path: screenshotPath("fake-dev-server-running.png"), clip: { x: 0, y: 0, width: 1400, height: 90 } });
  });

  flow("a configuration change prompts while running and restarts on request", async () => {
    backend.emit("wrangler-config-changed", { projectPath: `${appDir}2`, configFile: "x", timestamp: 1 });
    backend.emit("wrangler-config-changed", { projectPath: appDir, configFile: join(appDir, "wrangler.toml"), timestamp: 2 });
    const prompt = page.getByRole("alertdialog", { name: "Config File Changed" });
    await prompt.waitFor();
    backend.calls.length = 0;
    await prompt.getByRole("button", { name: "Restart Server" }).click();
    await page.getByText("Config refreshed and server restarted").waitFor();
    await prompt.waitFor({ state: "detached" });
    assert.deepEqual(backend.calls.filter((c) => !c.name.startsWith("plugin:")).map((c) => c.name).slice(0, 2), [
      "add_project",
      "restart_wrangler",
    ]);
  });

  flow("the dev-server gate and the configuration viewer", async () => {
    await page.getByRole("button", { name: "wrangler.toml" }).click();
    await page.getByTestId("config-editor").getByText('name = "shop-api"').waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Stop", exact: true }).click();
    await page.getByRole("alertdialog", { name: "Stop Server?" }).getByRole("button", { name: "Stop Server" }).click();
    await page.getByTestId("server-status").filter({ hasText: "Stopped" }).waitFor();
    await page.getByRole("link", { name: /D1 Databases/ }).first().click();
    await page.getByText("Dev Server Required").waitFor();
    await page.getByText("D1 databases", { exact: true }).waitFor();
    await page.getByRole("link", { name: /Dashboard/ }).first().click();
    await page.screenshot({ path: screenshotPath("fake-dashboard.png") });
  });

  flow("removing the active project closes its tab", async () => {
    await page.keyboard.press("Control+o");
    const picker = page.getByRole("dialog", { name: "Projects" });
    await picker.getByText("Current", { exact: true }).waitFor();
    await picker.getByText("shop-api").hover();
    await picker.getByRole("button", { name: "Remove project" }).click();
    await page.getByText("Welcome to Tollbrook").waitFor();
    assert.equal(await page.getByRole("tab").count(), 0);
  });
});
