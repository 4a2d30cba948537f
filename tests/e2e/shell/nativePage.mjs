// The SQL views in the native window: a project with a D1 database of rows
// under a real `wrangler dev` and a Hyperdrive binding to a real PostgreSQL,
// open in the window. Set-up clicks go through the inspector; the typing and
// clicks under test go through X.
import { appendFileSync } from "node:fs";
import { join } from "node:path";
import { makeProject } from "../../../ui/e2e-spine/harness.mjs";
import { startPostgres } from "../../../ui/e2e-spine/postgres.mjs";
import { freePort, startServe, tempDir, waitFor } from "../harness.mjs";
import { connectInspector, startNative, startXvfb, windowId, xdotool } from "./nativeWindow.mjs";

const START_TIMEOUT_MS = 120_000;
const ROWS = 60;

// The first shown element matching `selector` whose text starts with `text`
// (a count may follow a label), as a page expression.
const find = (selector, text = "") =>
  `[...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.offsetParent !== null && ` +
  `e.textContent.trim().startsWith(${JSON.stringify(text)}))`;

export async function clickText(page, selector, text) {
  await waitFor(() => page.evaluate(`(() => { const e = ${find(selector, text)}; if (!e) return false; e.click(); return true; })()`),
    30000, `${selector} "${text}"`);
}

// The centre of an element in window coordinates (the page fills the window).
export async function elementCenter(page, selector, text) {
  const json = await waitFor(() => page.evaluate(`(() => {
    const e = ${find(selector, text)};
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return JSON.stringify({ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });
  })()`), 30000, `${selector} "${text ?? ""}" on the page`);
  return JSON.parse(json);
}

// From the welcome screen: the recent project, then its dev server, started.
async function openProjectAndStart(page, name) {
  await waitFor(() => page.evaluate(`(() => {
    const e = [...document.querySelectorAll("button")].find((b) => b.querySelector("div")?.textContent.trim() === ${JSON.stringify(name)});
    if (!e) return false;
    e.click();
    return true;
  })()`), 30000, "the recent project on the welcome screen");
  await clickText(page, "button", "Start Server");
  await clickText(page, "[role=dialog] button", "Start Server");
  await waitFor(() => page.evaluate(`document.body.innerText.includes("Server Running")`), START_TIMEOUT_MS, "the dev server");
  await clickText(page, "[role=dialog] button", "Close");
}

// Fills the D1 database through the page's own bridge.
async function seedD1(page, projectPath) {
  const rows = Array.from({ length: ROWS }, (_, i) => `(${i + 1}, 'author ${i}', 'comment ${"y".repeat(i % 40)}')`);
  const statements = ["CREATE TABLE comments (id INTEGER PRIMARY KEY, author TEXT, body TEXT)", `INSERT INTO comments VALUES ${rows.join(", ")}`];
  await page.evaluate(`(() => {
    const call = (sql) => window.webkit.messageHandlers.tollbrook.postMessage(
      JSON.stringify({ cmd: "d1_query", args: { projectPath: ${JSON.stringify(projectPath)}, database: "DB", sql } }));
    ${JSON.stringify(statements)}.reduce((done, sql) => done.then((answer) => answer === "ok" ? call(sql).then((a) => JSON.parse(a).ok ? "ok" : a) : answer), Promise.resolve("ok"))
      .then((v) => (window.__seeded = v), (e) => (window.__seeded = String(e)));
    return true;
  })()`);
  const seeded = await waitFor(() => page.evaluate("window.__seeded ?? null"), 30000, "the D1 rows");
  if (seeded !== "ok") throw new Error(`D1 rows not written: ${seeded}`);
}

// The project open in the window with its dev server running; with
// `postgres`, a real PostgreSQL of rows behind a Hyperdrive binding. stop()
// ends everything it started.
export async function startProjectSession(prefix, { postgres = false } = {}) {
  const session = { work: tempDir(prefix) };
  session.stop = async () => {
    session.page?.close();
    await session.app?.stop();
    await session.xvfb?.stop();
    await session.pg?.stop();
    session.work.remove();
  };
  try {
    const project = makeProject(session.work.path);
    session.project = project;
    if (postgres) {
      // Every statement the server receives goes to its log.
      session.pg = await startPostgres({ settings: ["log_statement=all"] });
      session.pg.psql(`CREATE TABLE public.items (id serial PRIMARY KEY, name text NOT NULL, note text);
        INSERT INTO public.items (name, note) SELECT 'item ' || g, repeat('x', g % 30) FROM generate_series(1, ${ROWS}) g;`);
      appendFileSync(
        join(project.dir, "wrangler.toml"),
        `\n[[hyperdrive]]\nbinding = "PG"\nid = "00000000000000000000000000000001"\nlocalConnectionString = "${session.pg.url}"\n`,
      );
    }
    const home = join(session.work.path, "home");
    // The project is known before the window opens, as after an earlier session.
    const serve = await startServe(home);
    try {
      await serve.call("add_project", { path: project.dir });
      await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: `--port ${await freePort()}` });
    } finally {
      await serve.stop();
    }
    session.xvfb = await startXvfb();
    session.display = session.xvfb.display;
    const inspectorPort = await freePort();
    session.app = startNative(home, session.display, { inspectorPort });
    session.window = await windowId(session.display);
    session.page = await connectInspector(inspectorPort);
    await openProjectAndStart(session.page, project.name);
    return session;
  } catch (error) {
    await session.stop();
    throw error;
  }
}

// The SQL views' set-up: D1 rows and a Hyperdrive binding to PostgreSQL.
export async function startSqlSession(prefix) {
  const session = await startProjectSession(prefix, { postgres: true });
  try {
    await seedD1(session.page, session.project.dir);
    return session;
  } catch (error) {
    await session.stop();
    throw error;
  }
}

// A command through the page's own bridge, answered as the shell's reply
// {ok, body}; for set-up and for reading back what was stored.
export async function bridgeCall(page, cmd, args) {
  const slot = `__call${Date.now()}${Math.random().toString(16).slice(2)}`;
  await page.evaluate(`(window.webkit.messageHandlers.tollbrook.postMessage(${JSON.stringify(JSON.stringify({ cmd, args }))})
    .then((a) => (window.${slot} = a), (e) => (window.${slot} = JSON.stringify({ ok: false, body: JSON.stringify(String(e)) }))), true)`);
  const answer = JSON.parse(await waitFor(() => page.evaluate(`window.${slot} ?? null`), 30000, `the answer to ${cmd}`));
  return { ok: answer.ok, body: JSON.parse(answer.body) };
}

// A view from the sidebar, ready once its editor shows a table's rows.
export async function openView(page, label) {
  await clickText(page, "nav a", label);
  await waitFor(() => page.evaluate(`document.querySelector("tbody tr") !== null && document.querySelector(".cm-content") !== null`),
    60000, `the ${label} view`);
}

// Clicks into the editor and empties it by keyboard; once more when a
// completion list or a late re-layout took the click.
export async function clearEditor(session) {
  for (let attempt = 1; ; attempt++) {
    const editor = await elementCenter(session.page, ".cm-content");
    xdotool(session.display, ["key", "Escape"]);
    xdotool(session.display, ["mousemove", "--window", session.window, String(editor.x), String(editor.y), "click", "1"]);
    xdotool(session.display, ["key", "ctrl+a", "BackSpace"]);
    try {
      await waitFor(() => session.page.evaluate(`document.querySelector(".cm-placeholder") !== null`), 5000, "an empty editor");
      return;
    } catch (error) {
      if (attempt === 3) {
        const state = await session.page.evaluate(
          `JSON.stringify({ focus: document.activeElement?.className ?? null, text: document.querySelector(".cm-content")?.textContent ?? null })`,
        );
        throw new Error(`${error.message}: ${state}`);
      }
    }
  }
}

// Types `text` at `delayMs` a key and clicks Run straight after the last key,
// in one xdotool script (`text` holds no double quote).
export async function typeAndRun(session, text, delayMs = 8) {
  await clearEditor(session);
  const run = await elementCenter(session.page, "[data-testid=sql-editor-header] button", "Run");
  const script = `type --delay ${delayMs} "${text}"\nmousemove --window ${session.window} ${run.x} ${run.y}\nclick 1\n`;
  xdotool(session.display, ["-"], script);
}
