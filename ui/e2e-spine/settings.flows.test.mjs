// Settings and the Secrets & Variables view in Debian's chromium against the
// real backend in browser mode: .dev.vars edits through the view (with a real
// wrangler dev running, as the view requires), the settings dialog from the
// sidebar, and update checks without an endpoint and against a local HTTPS
// stand-in with a test key (the program built to read those from the
// environment; the shipped program never does).
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { componentMissing, freePort, repoRoot, startServe } from "../../tests/e2e/harness.mjs";
import { launchBrowser, makeFlow, makeProject, reportPageErrors, shootSizes, startBackend } from "./harness.mjs";
import { openProject, startManaged, waitForStart } from "./pageSteps.mjs";
import { makeSigningKey, startStandIn } from "./updateStandIn.mjs";

const updaterProgram = process.env.TOLLBROOK_UPDATER_BINARY ?? join(repoRoot, "build", "tollbrook_updater_env");
const NO_ENDPOINT = "no update endpoint is configured in this build";

// Lines the view must never rewrite: comments, a blank line, odd spacing and quotes, CRLF.
const HAND_WRITTEN = [
  "# kept by hand: do not reorder\n",
  "SECRET_TOKEN=from-dev-vars\n",
  "\n",
  "  # an indented note\n",
  "PLAIN_NAME = 'spaced value'  \r\n",
  "QUOTED=\"a \\\"quoted\\\" word\"\n",
].join("");

let missing = null;
let work;
let serve;
let context;
let page;
let project;
let serverStarted = false;

before(async () => {
  ({ work, serve, missing } = await startBackend("tollbrook-settings-"));
  if (missing) return;
  project = makeProject(work.path);
  writeFileSync(join(project.dir, ".dev.vars"), HAND_WRITTEN);
  context = await launchBrowser(join(work.path, "profile"));
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  page = context.pages()[0] ?? (await context.newPage());
  reportPageErrors(page);
});

after(async () => {
  if (serve && project) await serve.call("stop_wrangler", { projectPath: project.dir }).catch(() => {});
  await context?.close().catch(() => {});
  await serve?.stop();
  work?.remove();
});

const flow = makeFlow(test, () => missing);

async function shootBoth(target, name) {
  return shootSizes(target, name, { settleMs: 0, restore: { width: 1400, height: 900 } });
}

const devVarsText = () => readFileSync(join(project.dir, ".dev.vars"), "utf8");
const row = (key) => page.getByTestId("variable-row").filter({ has: page.getByText(key, { exact: true }) });

async function rowAction(key, action) {
  await row(key).hover();
  await row(key).getByRole("button", { name: action, exact: true }).click();
}

async function submitEditor(title, fields) {
  const dialog = page.getByRole("dialog", { name: title });
  if (fields.key !== undefined) await dialog.getByLabel("Key").fill(fields.key);
  await dialog.getByLabel("Value", { exact: true }).fill(fields.value);
  await dialog.getByRole("button", { name: title === "Add Variable" ? "Add" : "Save", exact: true }).click();
  return dialog;
}

describe("secrets and variables", () => {
  flow("starts the project's dev server, which the view needs", async (t) => {
    await openProject(page, serve.url, project.dir, project.name);
    await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: `--port ${await freePort()}` });
    await startManaged(page);
    if (!(await waitForStart(page, t))) return;
    await page.getByRole("button", { name: "Close", exact: true }).last().click();
    serverStarted = true;
  });

  flow("lists both sources, masks secrets until revealed, and copies on request", async (t) => {
    if (!serverStarted) return componentMissing(t, "no dev server: the first flow could not start it");
    await page.getByRole("navigation").getByRole("link", { name: "Secrets & Variables" }).click();
    await page.getByText("Production & Local").first().waitFor();
    await row("GREETING").getByText("hello", { exact: true }).waitFor();
    t.diagnostic(`screenshots: ${(await shootBoth(page, "environment-config")).join(", ")}`);

    await page.getByRole("button", { name: /^\.dev\.vars Local Secrets/ }).click();
    await row("SECRET_TOKEN").getByText("••••••••••••").waitFor();
    assert.equal(await row("PLAIN_NAME").getByText("spaced value").count(), 1);
    assert.equal(await page.getByText("from-dev-vars").count(), 0, "a secret showed before it was revealed");

    await rowAction("SECRET_TOKEN", "Copy value");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "from-dev-vars");
    await rowAction("SECRET_TOKEN", "Reveal");
    await row("SECRET_TOKEN").getByText("from-dev-vars").waitFor();
    // Switching sources masks it again.
    await page.getByRole("button", { name: /^wrangler\.toml Production/ }).click();
    await page.getByRole("button", { name: /^\.dev\.vars Local Secrets/ }).click();
    await row("SECRET_TOKEN").getByText("••••••••••••").waitFor();
  });

  flow("adds, edits and deletes a secret and a variable, leaving other lines byte for byte", async (t) => {
    if (!serverStarted) return componentMissing(t, "no dev server: the first flow could not start it");
    await page.getByRole("button", { name: "Add Variable" }).click();
    let dialog = await submitEditor("Add Variable", { key: "API_KEY", value: "first secret" });
    await dialog.waitFor({ state: "detached" });
    await row("API_KEY").getByText("••••••••••••").waitFor();
    assert.equal(devVarsText(), `${HAND_WRITTEN}API_KEY="first secret"\n`);

    await page.getByRole("button", { name: "Add Variable" }).click();
    dialog = await submitEditor("Add Variable", { key: "SITE_NAME", value: "tollbrook" });
    await dialog.waitFor({ state: "detached" });
    await row("SITE_NAME").getByText("tollbrook", { exact: true }).waitFor();

    // A bad key: the backend's reason shows and the typed text stays.
    await page.getByRole("button", { name: "Add Variable" }).click();
    dialog = await submitEditor("Add Variable", { key: "BAD KEY", value: "kept" });
    await dialog.getByRole("alert").filter({ hasText: "key" }).waitFor();
    assert.equal(await dialog.getByLabel("Key").inputValue(), "BAD KEY");
    assert.equal(await dialog.getByLabel("Value", { exact: true }).inputValue(), "kept");
    await dialog.getByRole("button", { name: "Cancel" }).click();

    await rowAction("API_KEY", "Edit");
    dialog = page.getByRole("dialog", { name: "Edit Variable" });
    assert.equal(await dialog.getByLabel("Value", { exact: true }).getAttribute("type"), "password");
    await submitEditor("Edit Variable", { value: "rotated" });
    await dialog.waitFor({ state: "detached" });
    await rowAction("SITE_NAME", "Edit");
    await submitEditor("Edit Variable", { value: "tollbrook dev" });
    await row("SITE_NAME").getByText("tollbrook dev").waitFor();
    await rowAction("API_KEY", "Reveal");
    await row("API_KEY").getByText("rotated").waitFor();
    assert.equal(devVarsText(), `${HAND_WRITTEN}API_KEY=rotated\nSITE_NAME="tollbrook dev"\n`);
    t.diagnostic(`screenshots: ${(await shootBoth(page, "environment-dev-vars")).join(", ")}`);

    for (const key of ["SITE_NAME", "API_KEY"]) {
      await rowAction(key, "Delete");
      const confirm = page.getByRole("alertdialog", { name: "Delete Variable" });
      await confirm.getByRole("button", { name: "Delete" }).click();
      await confirm.waitFor({ state: "detached" });
      await row(key).waitFor({ state: "detached" });
    }
    assert.equal(devVarsText(), HAND_WRITTEN);
  });

  flow("a key written on two lines shows so; neither line is edited or deleted, and the file stays", async (t) => {
    if (!serverStarted) return componentMissing(t, "no dev server: the first flow could not start it");
    const twice = `${HAND_WRITTEN}DUP=first\nDUP=second\n`;
    writeFileSync(join(project.dir, ".dev.vars"), twice);
    await page.locator("aside").getByRole("button", { name: "Refresh", exact: true }).click();
    await row("DUP").filter({ hasText: "second" }).waitFor();
    assert.equal(await row("DUP").count(), 2);
    for (const value of ["first", "second"]) {
      const line = row("DUP").filter({ hasText: value });
      await line.getByText("written 2 times").waitFor();
      await line.hover();
      await line.getByRole("button", { name: "Copy value", exact: true }).waitFor();
      assert.equal(await line.getByRole("button", { name: "Edit", exact: true }).count(), 0, `Edit offered on ${value}`);
      assert.equal(await line.getByRole("button", { name: "Delete", exact: true }).count(), 0, `Delete offered on ${value}`);
    }
    // The backend refuses as well, whoever asks.
    const args = { projectPath: project.dir, key: "DUP" };
    const refusal = /Environment variable 'DUP' is written 2 times in \.dev\.vars/;
    await assert.rejects(serve.call("update_env_variable", { ...args, value: "edited", isSecret: false }), refusal);
    await assert.rejects(serve.call("delete_env_variable", args), refusal);
    assert.equal(devVarsText(), twice);

    // A key on one line still edits, every other line kept.
    await rowAction("PLAIN_NAME", "Edit");
    await submitEditor("Edit Variable", { value: "changed" });
    await row("PLAIN_NAME").getByText("changed", { exact: true }).waitFor();
    const others = (text) => text.split("\n").filter((line) => !line.startsWith("PLAIN_NAME"));
    assert.deepEqual(others(devVarsText()), others(twice));
    assert.match(devVarsText(), /^PLAIN_NAME\s*=\s*'?changed'?\s*$/m);
    writeFileSync(join(project.dir, ".dev.vars"), HAND_WRITTEN);
  });

  flow("keeps secret values out of the page's storage and the logs", async (t) => {
    if (!serverStarted) return componentMissing(t, "no dev server: the first flow could not start it");
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    const logDir = join(work.path, "home", "data", "tollbrook", "logs");
    const logs = readdirSync(logDir).map((name) => readFileSync(join(logDir, name), "utf8")).join("\n");
    assert.match(logs, /Adding environment variable/);
    for (const secret of ["from-dev-vars", "first secret", "rotated"]) {
      assert.equal(stored.includes(secret), false, `${secret} is in the page's storage`);
      assert.equal(logs.includes(secret), false, `${secret} is in the log`);
    }
  });
});

describe("settings", () => {
  flow("opens from the sidebar and says the build has no update endpoint", async (t) => {
    if (page.url() === "about:blank") await openProject(page, serve.url, project.dir, project.name);
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByText("Manage app preferences").waitFor();
    await dialog.getByText("v0.5.8").waitFor();
    await dialog.getByRole("button", { name: "Check" }).click();
    await dialog.getByRole("alert").filter({ hasText: NO_ENDPOINT }).waitFor();
    await dialog.getByRole("button", { name: "Retry" }).waitFor();
    t.diagnostic(`screenshots: ${(await shootBoth(page, "settings-no-endpoint")).join(", ")}`);

    // A click inside the card keeps it; the backdrop closes it; the state outlives it.
    await dialog.getByText("Current version").click();
    await dialog.waitFor();
    await page.mouse.click(5, 5);
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await dialog.getByRole("alert").filter({ hasText: NO_ENDPOINT }).waitFor();
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });

    // The page frame of the same panel keeps a state of its own.
    await page.evaluate(() => (window.location.hash = "#/settings"));
    const main = page.getByRole("main");
    await main.getByText("Current version").waitFor();
    await main.getByText("v0.5.8").waitFor();
    await main.getByRole("button", { name: "Check" }).waitFor();
    assert.equal(await main.getByRole("alert").count(), 0);
    t.diagnostic(`screenshots: ${(await shootBoth(page, "settings-page")).join(", ")}`);
  });
});

describe("updates from a local HTTPS stand-in", () => {
  let updaterServe;
  let standIn;
  let updaterPage;
  let installed;
  let updaterMissing = null;

  before(async () => {
    if (missing) return;
    if (!existsSync(updaterProgram)) {
      updaterMissing = `${updaterProgram} is not built; build it first (make build)`;
      return;
    }
    const signingKey = makeSigningKey();
    standIn = await startStandIn(work.path, { version: "0.5.9", signingKey });
    // A copy, so an install could only ever replace this file.
    installed = join(work.path, "tollbrook");
    copyFileSync(updaterProgram, installed);
    updaterServe = await startServe(join(work.path, "home-updater"), {
      port: await freePort(),
      program: installed,
      env: {
        TOLLBROOK_UPDATER_ENDPOINT: standIn.endpoint,
        TOLLBROOK_UPDATER_PUBKEY: signingKey.setting,
        TOLLBROOK_UPDATER_CA_FILE: standIn.caFile,
      },
    });
    updaterPage = await context.newPage();
    await openProject(updaterPage, updaterServe.url, project.dir, project.name);
  });

  after(async () => {
    await updaterPage?.close().catch(() => {});
    await updaterServe?.stop();
    await standIn?.stop();
  });

  const digest = () => createHash("sha256").update(readFileSync(installed)).digest("hex");

  flow("finds a signed package, refuses it tampered, and installs nothing", async (t) => {
    if (updaterMissing) return componentMissing(t, updaterMissing);
    await updaterPage.getByRole("button", { name: "Settings", exact: true }).click();
    const dialog = updaterPage.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("button", { name: "Check" }).click();
    await dialog.getByText("v0.5.9 available").waitFor();
    await dialog.getByRole("button", { name: "Update" }).waitFor();
    t.diagnostic(`screenshots: ${(await shootBoth(updaterPage, "settings-update-available")).join(", ")}`);

    const before = digest();
    standIn.tamper();
    await dialog.getByRole("button", { name: "Update" }).click();
    await dialog.getByRole("alert").filter({ hasText: "the update signature does not match the package" }).waitFor();
    await dialog.getByRole("button", { name: "Retry" }).waitFor();
    assert.equal(digest(), before, "the program file changed");
    const status = await updaterServe.call("plugin:app|version");
    assert.equal(status, "0.5.8");
    t.diagnostic(`screenshots: ${(await shootBoth(updaterPage, "settings-update-refused")).join(", ")}`);
  });
});
