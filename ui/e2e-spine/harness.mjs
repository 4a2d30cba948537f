// What the interface flows add to the shared end-to-end harness: the fixture
// project, the commands they drive, and where their screenshots go.
import { cpSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import {
  binary,
  componentMissing,
  freePort,
  launchBrowser as launchChromium,
  repoRoot,
  startServe,
  tempDir,
} from "../../tests/e2e/harness.mjs";
import { serveDistBefore } from "./distProxy.mjs";

export const artifacts = process.env.TOLLBROOK_E2E_ARTIFACTS ?? join(repoRoot, "build", "e2e-spine");

// Commands the flows drive; a backend without one of them fails the flows.
export const neededCommands = [
  "get_recent_projects",
  "add_project",
  "remove_project",
  "watch_project_config",
  "get_project_extra_args",
  "set_project_extra_args",
  "get_wrangler_config_content",
  "start_wrangler",
  "stop_wrangler",
  "get_wrangler_status",
  "get_wrangler_console_logs",
  "kill_and_start_wrangler",
  "restart_wrangler",
];

// A listener that holds a port the way another program would.
export function holdPort(port) {
  return new Promise((done, fail) => {
    const server = createServer((socket) => socket.destroy());
    server.once("error", fail);
    server.listen(port, "127.0.0.1", () => done({ release: () => new Promise((r) => server.close(() => r())) }));
  });
}

// Sets the configured dev port, so a conflict is met on the port the project
// asks for rather than one named in the extra arguments.
export function configureDevPort(dir, port) {
  const file = join(dir, "wrangler.toml");
  const text = readFileSync(file, "utf8");
  const dev = /^\[dev\][^[]*?^port\s*=\s*\d+/m;
  writeFileSync(
    file,
    dev.test(text)
      ? text.replace(dev, (section) => section.replace(/^port\s*=\s*\d+/m, `port = ${port}`))
      : /^\[dev\]/m.test(text)
        ? text.replace(/^\[dev\]\s*$/m, `[dev]\nport = ${port}`)
        : `${text}\n[dev]\nport = ${port}\n`,
  );
}

// Why flows that check the canonical fixture's own bindings skip: the
// developer chose another project with TOLLBROOK_FIXTURE.
export const otherFixture = process.env.TOLLBROOK_FIXTURE
  ? `these flows need the canonical fixture project, not TOLLBROOK_FIXTURE=${process.env.TOLLBROOK_FIXTURE}`
  : false;

// A fresh copy of the canonical fixture project (or TOLLBROOK_FIXTURE), so
// the flows' edits and wrangler's state stay out of the tree.
export function makeProject(root) {
  const canonical = !process.env.TOLLBROOK_FIXTURE;
  const source = process.env.TOLLBROOK_FIXTURE ?? join(repoRoot, "tests", "fixtures", "worker-project");
  const dir = join(root, "worker-project");
  cpSync(source, dir, { recursive: true, filter: (src) => !/node_modules|\.wrangler/.test(src) });
  const name = /^name\s*=\s*"([^"]+)"/m.exec(readFileSync(join(dir, "wrangler.toml"), "utf8"))?.[1];
  if (!name) throw new Error(`${source}/wrangler.toml names no worker`);
  return { dir, name, canonical };
}

// The first needed command the backend does not know, or null.
export async function missingCommand(call) {
  for (const name of neededCommands) {
    try {
      await call(name, {});
    } catch (error) {
      if (String(error.message).includes(`command ${name} not found`)) return name;
    }
  }
  return null;
}

// The real program in browser mode with a fresh temp folder, or `missing`
// naming the part that is not there: not built, no browser mode, or a command.
// The page comes from TOLLBROOK_E2E_UI_DIST when set (a page built since the
// program was).
export async function startBackend(prefix) {
  if (!existsSync(binary)) return { missing: `${binary} is not built; build it first (make build)` };
  const work = tempDir(prefix);
  let serve;
  try {
    serve = await startServe(join(work.path, "home"), { port: await freePort() });
  } catch (error) {
    console.error(error.message);
    return { work, missing: `browser mode did not start: ${String(error.message).split("\n")[0]}` };
  }
  const command = await missingCommand(serve.call);
  if (command) return { work, serve, missing: `the backend does not offer ${command} ("command ${command} not found")` };
  const proxy = process.env.TOLLBROOK_E2E_UI_DIST
    ? await serveDistBefore(serve.url, process.env.TOLLBROOK_E2E_UI_DIST)
    : undefined;
  return { work, serve, proxy, pageUrl: proxy?.url ?? serve.url, missing: null };
}

// Prints the page's console errors and each refused command with its answer,
// so a flow that fails on a toast also says what the backend said.
export function reportPageErrors(page) {
  page.on("console", (message) => {
    if (message.type() === "error") console.error("[page]", message.text());
  });
  page.on("response", async (response) => {
    const command = new URL(response.url()).pathname.match(/^\/ipc\/(.+)$/)?.[1];
    if (!command || response.ok()) return;
    const body = await response.text().catch(() => "(body unavailable)");
    console.error(`[command] ${command} answered ${response.status()}: ${body.slice(0, 2000)}`);
  });
}

export function launchBrowser(profileDir) {
  return launchChromium(profileDir, { viewport: { width: 1400, height: 900 } });
}

// A test that fails with the reason when its set-up found a component
// missing (see componentMissing), and is skipped when `skip` names a choice
// the developer made.
export function makeFlow(test, missing, { skip = false } = {}) {
  return (name, body) =>
    test(name, { skip }, async (t) => {
      const reason = missing();
      if (reason) return componentMissing(t, reason);
      await body(t);
    });
}

export function screenshotPath(name) {
  mkdirSync(artifacts, { recursive: true });
  return join(artifacts, name);
}

// The two window sizes every view is pictured at.
export const SHOT_SIZES = [
  { width: 1280, height: 800 },
  { width: 900, height: 600 },
];

// One screenshot of the page at each size, named <name>-<width>x<height>.png;
// the viewport goes back to `restore` afterwards. Answers the paths.
export async function shootSizes(page, name, { settleMs = 200, restore = SHOT_SIZES[0] } = {}) {
  const paths = [];
  for (const size of SHOT_SIZES) {
    await page.setViewportSize(size);
    if (settleMs) await page.waitForTimeout(settleMs);
    const path = screenshotPath(`${name}-${size.width}x${size.height}.png`);
    await page.screenshot({ path });
    paths.push(path);
  }
  await page.setViewportSize(restore);
  return paths;
}

// Answers the in-page path prompt that stands in for the native file dialogs.
export { answerPathPrompt } from "./pageSteps.mjs";

// The real backend in browser mode with a fresh copy of the fixture project
// and a browser on its page; `missing` says why when it cannot run.
export async function startSpine(prefix) {
  const spine = await startBackend(prefix);
  if (spine.missing) return spine;
  spine.project = makeProject(spine.work.path);
  spine.context = await launchBrowser(join(spine.work.path, "profile"));
  spine.page = spine.context.pages()[0] ?? (await spine.context.newPage());
  reportPageErrors(spine.page);
  return spine;
}

// Stops the project's server, the browser and the backend, and removes the files.
export async function stopSpine(spine) {
  if (spine?.serve && spine.project) {
    await spine.serve.call("stop_wrangler", { projectPath: spine.project.dir }).catch(() => {});
  }
  await spine?.context?.close().catch(() => {});
  await spine?.proxy?.stop();
  await spine?.serve?.stop();
  spine?.work?.remove();
}
