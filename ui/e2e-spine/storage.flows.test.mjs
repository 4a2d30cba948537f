// The D1, KV and R2 views in Debian's chromium against the real backend in
// browser mode and a real `wrangler dev` on the canonical fixture project.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { freePort } from "../../tests/e2e/harness.mjs";
import {
  answerPathPrompt as answerPrompt,
  launchBrowser,
  makeFlow,
  makeProject,
  SHOT_SIZES,
  screenshotPath,
  shootSizes,
  startBackend,
} from "./harness.mjs";
import { dismissToasts, openProject } from "./pageSteps.mjs";

const START_TIMEOUT_MS = 180_000;
// A 2x2 red PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==",
  "base64",
);

let missing = null;
let work;
let serve;
let context;
let page;
let project;
let proxy;
let files;

const flow = makeFlow(test, () => missing);
const call = (name, args = {}) => serve.call(name, { projectPath: project.dir, ...args });

before(async () => {
  const backend = await startBackend("tollbrook-storage-");
  work = backend.work;
  if (backend.missing) {
    missing = backend.missing;
    return;
  }
  ({ serve, proxy } = backend);
  const pageUrl = backend.pageUrl;
  project = makeProject(work.path);
  files = join(work.path, "files");
  makeLocalFiles(files);

  context = await launchBrowser(join(work.path, "profile"));
  page = context.pages()[0] ?? (await context.newPage());
  page.on("console", (message) => {
    if (message.type() === "error") console.error("[page]", message.text());
  });
  await context.grantPermissions(["clipboard-read", "clipboard-write"]).catch(() => {});
  await openProject(page, pageUrl, project.dir, project.name);

  const port = await freePort();
  await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: `--port ${port}` });
  await page.getByRole("button", { name: "Start Server" }).first().click();
  await page.getByRole("dialog", { name: "Start Dev Server" }).getByRole("button", { name: "Start Server" }).click();
  await page.getByText("Server Running").waitFor({ timeout: START_TIMEOUT_MS });
  await page.getByRole("button", { name: "Close", exact: true }).last().click();
  await seed();
});

after(async () => {
  if (serve && project) await call("stop_wrangler").catch(() => {});
  await context?.close().catch(() => {});
  await proxy?.stop();
  await serve?.stop();
  work?.remove();
});

function makeLocalFiles(dir) {
  mkdirSync(join(dir, "album", "nested"), { recursive: true });
  writeFileSync(join(dir, "notes.txt"), "first line\nsecond line\n");
  writeFileSync(join(dir, "pixel.png"), PNG);
  writeFileSync(join(dir, "album", "cover.png"), PNG);
  writeFileSync(join(dir, "album", "nested", "deep.json"), '{"deep":true}');
  symlinkSync(join(dir, "notes.txt"), join(dir, "album", "link.txt"));
}

// Wrangler may reload the worker once just after start; set-up calls are
// idempotent, so they are sent again when it did.
async function seedCall(name, args) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await call(name, args);
    } catch (error) {
      if (attempt >= 5 || !/restarted mid-request|HTTP error/.test(String(error.message))) throw error;
      await new Promise((r) => setTimeout(r, 1000));
    }
  }
}

async function seed() {
  const db = (sql, params) => seedCall("d1_query", { database: "DB", sql, params });
  await db("CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, email TEXT NOT NULL, username TEXT, created_at DATETIME)");
  await db("CREATE TABLE IF NOT EXISTS orders (id INTEGER PRIMARY KEY, user_id INTEGER, total REAL)");
  const rows = Array.from({ length: 30 }, (_, i) => `(${i + 1}, 'user${i + 1}@example.com', 'user${i + 1}', '2026-01-${String((i % 28) + 1).padStart(2, "0")}T10:00:00Z')`);
  await db(`INSERT OR REPLACE INTO users (id, email, username, created_at) VALUES ${rows.join(", ")}`);
  await db("INSERT OR REPLACE INTO orders (id, user_id, total) VALUES (1, 1, 9.5), (2, 2, 120.25)");
  const keys = Array.from({ length: 1100 }, (_, i) => `item:${String(i).padStart(4, "0")}`);
  for (let i = 0; i < keys.length; i += 25) {
    await Promise.all(keys.slice(i, i + 25).map((key) => seedCall("kv_put", { namespace: "KV", key, value: `value of ${key}` })));
  }
  await seedCall("kv_put", { namespace: "KV", key: "user:alice", value: '{"name":"Alice","role":"admin"}' });
  await seedCall("kv_put", { namespace: "KV", key: "user:bob", value: "plain text for bob" });
}

const answerPathPrompt = (path) => answerPrompt(page, path);

async function open(label) {
  await page.getByRole("navigation").getByRole("link", { name: new RegExp(`^${label}`) }).click();
}

async function shoot(t, name) {
  // Toasts go after 4 s; the views are what the pictures are for.
  await page.waitForTimeout(4500);
  for (const path of await shootSizes(page, name)) t.diagnostic(`screenshot: ${path}`);
}

const toast = (text) => page.getByText(text, { exact: false }).first();

// At 900x600: the texts inside `selector` that are cut (wider than their box)
// or broken over lines, and the heights of the `oneLine` boxes.
async function narrowLayout(selector, oneLine) {
  await page.setViewportSize(SHOT_SIZES[1]);
  try {
    await page.waitForTimeout(200);
    return await page.evaluate(
      ([within, lines]) => {
        const cut = [];
        for (const box of document.querySelectorAll(within)) {
          for (const el of box.querySelectorAll("span, td, button")) {
            const text = el.textContent?.trim() ?? "";
            if (text === "" || el.children.length > 0 || getComputedStyle(el).position === "absolute") continue;
            const range = document.createRange();
            range.selectNodeContents(el);
            const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
            if (el.scrollWidth > el.clientWidth + 1 || lines > 1) cut.push(text);
          }
        }
        const heights = [...document.querySelectorAll(lines)].map((el) => el.getBoundingClientRect().height);
        return { cut, heights };
      },
      [selector, oneLine],
    );
  } finally {
    await page.setViewportSize(SHOT_SIZES[0]);
  }
}

// Focus, not a click: a completion list left open by earlier typing may cover
// the editor's text, and Escape closes it.
async function focusEditor() {
  await page.locator(".cm-content").focus();
  await page.keyboard.press("Escape");
}

async function setEditorText(text) {
  await focusEditor();
  await page.keyboard.press("Control+A");
  await page.keyboard.insertText(text);
}

const rowsBadge = (n) => page.getByText(`${n} rows`, { exact: true });
const tableRows = () => page.getByTestId("data-table").locator("tbody tr");
// The result table's cells row by row, without the selection boxes.
const shownRows = () =>
  tableRows().evaluateAll((rows) => rows.map((row) => [...row.querySelectorAll("td")].slice(1).map((td) => td.innerText.trim())));

async function waitForRows(expected, timeoutMs = 15_000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const rows = await shownRows();
    if (JSON.stringify(rows) === JSON.stringify(expected) || Date.now() > until) return assert.deepEqual(rows, expected);
    await page.waitForTimeout(100);
  }
}
const headerCells = () => page.getByTestId("data-table").locator("thead th").allInnerTexts();

// Types `text` at the editor's cursor and presses `buttons` in the same
// moment, before the page has rendered again: the way a quick click lands
// right after the last key.
async function typeAndPress(text, buttons) {
  await page.locator(".cm-content").focus();
  await page.evaluate(
    async ([typed, labels]) => {
      document.execCommand("insertText", false, typed);
      // The editor reads the typed text from the page; nothing renders in between.
      await Promise.resolve();
      const header = document.querySelector('[data-testid="sql-editor-header"]');
      for (const label of labels) {
        const button = [...header.querySelectorAll("button")].find(
          (b) => b.getAttribute("aria-label") === label || b.textContent?.trim() === label,
        );
        button.click();
      }
    },
    [text, buttons],
  );
}

// Every item of the open `layer` with `role` is inside the window and is what
// a click at its centre would hit; answers their texts. Only the menu's own
// list is scrolled to reach an item, as a user would; nothing around it.
async function hitTestItems(layer, role) {
  const items = layer.getByRole(role);
  const count = await items.count();
  assert.ok(count > 0, `no ${role} is shown`);
  const texts = [];
  for (let i = 0; i < count; i += 1) {
    const hit = await items.nth(i).evaluate((el) => {
      const menu = el.closest('[role="menu"], [role="listbox"]');
      for (let up = el.parentElement; up && menu?.contains(up); up = up.parentElement) {
        if (up.scrollHeight <= up.clientHeight || !/auto|scroll/.test(getComputedStyle(up).overflowY)) continue;
        const [outer, inner] = [up.getBoundingClientRect(), el.getBoundingClientRect()];
        if (inner.top < outer.top) up.scrollTop -= outer.top - inner.top;
        else if (inner.bottom > outer.bottom) up.scrollTop += inner.bottom - outer.bottom;
      }
      const box = el.getBoundingClientRect();
      const at = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      const inWindow = box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
      return { text: el.textContent?.trim() ?? "", hit: at !== null && el.contains(at), inWindow };
    });
    assert.ok(hit.hit && hit.inWindow, `"${hit.text}" is ${hit.inWindow ? "covered" : "outside the window"} at ${page.viewportSize().width}x${page.viewportSize().height}`);
    texts.push(hit.text);
  }
  return texts;
}

async function shootOne(t, name) {
  const size = page.viewportSize();
  const path = screenshotPath(`${name}-${size.width}x${size.height}.png`);
  await page.screenshot({ path });
  t.diagnostic(`screenshot: ${path}`);
}

describe("storage views", () => {
  flow("D1: tables, first rows, a query with history, deleting two rows, test data", async (t) => {
    await page.setViewportSize(SHOT_SIZES[0]);
    await open("D1 Databases");
    const tables = page.getByRole("complementary");
    await tables.getByRole("button", { name: "users", exact: true }).waitFor();
    // The first table opens by itself.
    await page.locator("header").getByText(/^(orders|users)$/).waitFor();
    await tables.getByRole("button", { name: "orders", exact: true }).click();
    await rowsBadge(2).waitFor();
    await tables.getByRole("button", { name: "users", exact: true }).click();
    await rowsBadge(30).waitFor();
    assert.equal(await tableRows().count(), 30);

    await setEditorText("SELECT id, email FROM users WHERE id <= 5 ORDER BY id DESC");
    await page.getByRole("button", { name: "Run", exact: true }).click();
    await rowsBadge(5).waitFor();
    assert.equal(await tableRows().first().locator("td").nth(1).innerText(), "5");
    await page.getByRole("button", { name: /History/ }).click();
    await page.getByRole("menuitem", { name: /SELECT id, email FROM users/ }).waitFor();
    await page.keyboard.press("Escape");

    // Pick two rows, re-sort, and delete: the two picked rows go.
    const boxes = page.getByRole("checkbox", { name: "Select row" });
    await boxes.nth(0).click(); // id 5
    await boxes.nth(1).click(); // id 4
    await page.getByTestId("data-table").locator("th", { hasText: "id" }).click();
    await page.getByRole("button", { name: "Delete", exact: true }).first().click();
    const confirm = page.getByRole("alertdialog", { name: "Delete 2 rows?" });
    await confirm.getByRole("button", { name: "Delete" }).click();
    await toast("Deleted 2 rows").waitFor();
    await rowsBadge(3).waitFor();
    const left = await call("d1_query", { database: "DB", sql: "SELECT id FROM users WHERE id <= 5 ORDER BY id" });
    assert.deepEqual(left.rows.map((r) => r[0]), [1, 2, 3]);

    // A result of another table offers no delete for the active one.
    await setEditorText("SELECT id FROM orders");
    await page.getByRole("button", { name: "Run", exact: true }).click();
    await rowsBadge(2).waitFor();
    await page.getByRole("checkbox", { name: "Select row" }).first().click();
    assert.equal(await page.getByRole("button", { name: "Delete", exact: true }).count(), 0);

    // Test data into users.
    await tables.getByRole("button", { name: "users", exact: true }).click();
    await rowsBadge(28).waitFor();
    await page.getByRole("button", { name: "Generate test data for users" }).click();
    const dialog = page.getByRole("dialog", { name: "Generate Test Data" });
    await dialog.getByText("3 of 4 columns active").waitFor();
    await dialog.getByRole("button", { name: "Generate 10 Rows" }).click();
    await rowsBadge(38).waitFor();
    const count = await call("d1_query", { database: "DB", sql: "SELECT COUNT(*) AS n FROM users" });
    assert.equal(count.rows[0][0], 38);
    // A name with its schema reads the same columns as the bare name.
    const dotted = await call("d1_get_schema", { database: "DB", table: "main.users" });
    assert.deepEqual(dotted.map((c) => c.name), ["id", "email", "username", "created_at"]);
    await shoot(t, "d1-view");
  });

  flow("D1: at 900x600 the editor header keeps Run on its one line", async () => {
    await page.setViewportSize(SHOT_SIZES[1]);
    try {
      const header = page.getByTestId("sql-editor-header");
      const run = header.getByRole("button", { name: "Run", exact: true });
      const [line, button] = [await header.boundingBox(), await run.boundingBox()];
      // One line of buttons, with Run whole inside the card and the window.
      assert.ok(line.height < 48, `header is ${line.height} px high`);
      assert.ok(button.x >= line.x && button.x + button.width <= line.x + line.width);
      assert.ok(button.x + button.width <= SHOT_SIZES[1].width);
      // The lesser buttons keep their names while showing only icons.
      await header.getByRole("button", { name: /History/ }).waitFor();
      await header.getByRole("button", { name: /Templates/ }).waitFor();
      await setEditorText("SELECT id FROM users WHERE id = 1");
      await run.click();
      await rowsBadge(1).waitFor();
    } finally {
      await page.setViewportSize(SHOT_SIZES[0]);
    }
  });

  flow("D1: a failing statement shows the simplified error", async () => {
    await setEditorText("SELECT * FROM no_such_table");
    await page.getByRole("button", { name: "Run", exact: true }).click();
    await toast("no such table: no_such_table").waitFor();
  });

  flow("D1: Run and Format clicked right after typing act on the text the editor shows", async () => {
    // The start of a statement, settled; the rest typed and run at once.
    await setEditorText("SELECT 'click1' AS marker, 777 AS");
    await page.locator(".cm-line", { hasText: "SELECT 'click1' AS marker, 777 AS" }).waitFor();
    await typeAndPress(" n, id FROM orders", ["Run"]);
    await rowsBadge(2).waitFor();
    assert.deepEqual((await headerCells()).slice(1).map((h) => h.split("\n")[0]), ["marker", "n", "id"]);
    assert.equal(await tableRows().first().locator("td").nth(1).innerText(), "click1");

    // From an empty editor, whose Run was disabled a moment before.
    await focusEditor();
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    await typeAndPress("select email from users where id = 1", ["Format SQL (Ctrl+Shift+F)", "Run"]);
    await rowsBadge(1).waitFor();
    assert.equal(await page.locator(".cm-content").innerText(), "SELECT email\nFROM users\nWHERE id = 1");
    await page.getByRole("button", { name: /History/ }).click();
    await page.getByRole("menuitem", { name: /^SELECT email FROM users WHERE id = 1/ }).waitFor();
    await page.keyboard.press("Escape");
  });

  flow("D1: rows whose key is NULL or past 2^53 cannot be ticked; the others delete exactly", async (t) => {
    const db = (sql) => call("d1_query", { database: "DB", sql });
    // A text key may hold NULL in SQLite; the large ids arrive from the runtime as one rounded number.
    await db("CREATE TABLE IF NOT EXISTS loose (code TEXT PRIMARY KEY, name TEXT)");
    await db("DELETE FROM loose");
    await db("INSERT INTO loose (code, name) VALUES (NULL, 'null-1'), (NULL, 'null-2'), ('k', 'keyed')");
    await db("CREATE TABLE IF NOT EXISTS bigs (id INTEGER PRIMARY KEY, name TEXT)");
    await db("INSERT OR REPLACE INTO bigs (id, name) VALUES (9007199254740992, 'first'), (9007199254740993, 'second'), (5, 'small')");
    const loose = async () => (await db("SELECT name FROM loose ORDER BY name")).rows.map(([name]) => name);
    const bigs = async () => (await db("SELECT CAST(id AS TEXT) AS id, name FROM bigs ORDER BY id")).rows;
    const box = (name) => tableRows().filter({ hasText: name }).getByRole("checkbox", { name: "Select row" });
    await open("D1 Databases");
    await page.locator("header").getByRole("button", { name: "Refresh", exact: true }).click();

    await page.getByRole("complementary").getByRole("button", { name: "loose", exact: true }).click();
    await tableRows().filter({ hasText: "null-2" }).waitFor();
    for (const name of ["null-1", "null-2"]) assert.equal(await box(name).isDisabled(), true, `${name} can be ticked`);
    await page.getByRole("checkbox", { name: "Select page" }).click();
    await page.getByText("1 selected", { exact: true }).waitFor();
    await shoot(t, "d1-null-keys-selected");
    await page.getByRole("button", { name: "Delete", exact: true }).first().click();
    await page.getByRole("alertdialog", { name: "Delete 1 row?" }).getByRole("button", { name: "Delete" }).click();
    await tableRows().filter({ hasText: "keyed" }).waitFor({ state: "detached" });
    assert.deepEqual(await loose(), ["null-1", "null-2"]);

    await page.getByRole("complementary").getByRole("button", { name: "bigs", exact: true }).click();
    await tableRows().filter({ hasText: "second" }).waitFor();
    for (const name of ["first", "second"]) assert.equal(await box(name).isDisabled(), true, `${name} can be ticked`);
    await box("small").click();
    await page.getByRole("button", { name: "Delete", exact: true }).first().click();
    await page.getByRole("alertdialog", { name: "Delete 1 row?" }).getByRole("button", { name: "Delete" }).click();
    await tableRows().filter({ hasText: "small" }).waitFor({ state: "detached" });
    assert.deepEqual(await bigs(), [["9007199254740992", "first"], ["9007199254740993", "second"]]);
  });

  flow("D1: a key computed in the statement offers no row deletion; the table's own key does", async (t) => {
    const ids = async () => (await call("d1_query", { database: "DB", sql: "SELECT id, name FROM items ORDER BY id" })).rows;
    await call("d1_query", { database: "DB", sql: "CREATE TABLE IF NOT EXISTS items (id INTEGER PRIMARY KEY, name TEXT)" });
    await call("d1_query", { database: "DB", sql: "INSERT OR REPLACE INTO items (id, name) VALUES (1, 'a'), (2, 'b'), (3, 'c')" });
    await open("D1 Databases");
    await page.locator("header").getByRole("button", { name: "Refresh", exact: true }).click();
    await page.getByRole("complementary").getByRole("button", { name: "items", exact: true }).click();
    await waitForRows([["1", "a"], ["2", "b"], ["3", "c"]]);

    // Row a shows as 2: a delete by that key would take row b.
    await setEditorText("SELECT id + 1 AS id, name FROM items ORDER BY id");
    await page.getByRole("button", { name: "Run", exact: true }).click();
    await waitForRows([["2", "a"], ["3", "b"], ["4", "c"]]);
    await tableRows().first().getByRole("checkbox", { name: "Select row" }).click();
    await page.getByText("1 selected", { exact: true }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Delete", exact: true }).count(), 0, "Delete offered for a computed key");
    await shoot(t, "d1-computed-key-selected");
    assert.deepEqual(await ids(), [[1, "a"], [2, "b"], [3, "c"]]);

    // The same rows with the stored key: Delete is offered and takes the ticked row.
    await setEditorText("SELECT id, name FROM items ORDER BY id");
    await page.getByRole("button", { name: "Run", exact: true }).click();
    await waitForRows([["1", "a"], ["2", "b"], ["3", "c"]]);
    await tableRows().first().getByRole("checkbox", { name: "Select row" }).click();
    await page.getByRole("button", { name: "Delete", exact: true }).first().click();
    await page.getByRole("alertdialog", { name: "Delete 1 row?" }).getByRole("button", { name: "Delete" }).click();
    await toast("Deleted 1 rows").waitFor();
    await waitForRows([["2", "b"], ["3", "c"]]);
    assert.deepEqual(await ids(), [[2, "b"], [3, "c"]]);
  });

  flow("D1: Refresh asks again what the shown rows came from; a second statement never offers Delete", async () => {
    const db = (sql) => call("d1_query", { database: "DB", sql });
    const stored = async () => (await db("SELECT id, name FROM letters ORDER BY id")).rows;
    await db("CREATE TABLE IF NOT EXISTS letters (id INTEGER PRIMARY KEY, name TEXT)");
    await db("INSERT OR REPLACE INTO letters (id, name) VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    await open("D1 Databases");
    const side = page.getByRole("complementary");
    const refresh = page.locator("header").getByRole("button", { name: "Refresh", exact: true });
    await refresh.click();
    await side.getByRole("button", { name: "letters", exact: true }).click();
    await waitForRows([["1", "a"], ["2", "b"], ["3", "c"]]);
    const deleteButtons = () => page.getByRole("button", { name: "Delete", exact: true }).count();

    // The cursor on the second statement: a literal row, no Delete, also after Refresh.
    await setEditorText("SELECT id, name FROM letters WHERE id > 1;\nSELECT 3 AS id, 'preview' AS name");
    await page.getByRole("button", { name: "Run", exact: true }).click();
    await waitForRows([["3", "preview"]]);
    await refresh.click();
    await page.waitForTimeout(1000);
    await waitForRows([["3", "preview"]]);
    await tableRows().first().getByRole("checkbox", { name: "Select row" }).click();
    assert.equal(await deleteButtons(), 0, "Delete offered for a literal row");

    // The cursor on the first: its rows, and Refresh keeps them.
    await page.locator(".cm-content").focus();
    await page.keyboard.press("Control+Home");
    await page.getByRole("button", { name: "Run", exact: true }).click();
    await waitForRows([["2", "b"], ["3", "c"]]);
    await refresh.click();
    await page.waitForTimeout(1000);
    await waitForRows([["2", "b"], ["3", "c"]]);
    await tableRows().nth(1).getByRole("checkbox", { name: "Select row" }).click();
    await page.getByRole("button", { name: "Delete", exact: true }).first().click();
    await page.getByRole("alertdialog", { name: "Delete 1 row?" }).getByRole("button", { name: "Delete" }).click();
    await toast("Deleted 1 rows").waitFor();
    await waitForRows([["2", "b"]]);
    assert.deepEqual(await stored(), [[1, "a"], [2, "b"]]);
  });

  flow("D1: the count told is what the database deleted", async () => {
    const db = (sql) => call("d1_query", { database: "DB", sql });
    await db("CREATE TABLE IF NOT EXISTS letters (id INTEGER PRIMARY KEY, name TEXT)");
    await db("DELETE FROM letters");
    await db("INSERT INTO letters (id, name) VALUES (1, 'a'), (2, 'b')");
    await dismissToasts(page);
    await open("D1 Databases");
    await page.locator("header").getByRole("button", { name: "Refresh", exact: true }).click();
    await page.getByRole("complementary").getByRole("button", { name: "letters", exact: true }).click();
    await waitForRows([["1", "a"], ["2", "b"]]);
    // Row 2 goes behind the view's back; ticking it deletes nothing.
    await db("DELETE FROM letters WHERE id = 2");
    await tableRows().nth(1).getByRole("checkbox", { name: "Select row" }).click();
    await page.getByRole("button", { name: "Delete", exact: true }).first().click();
    await page.getByRole("alertdialog", { name: "Delete 1 row?" }).getByRole("button", { name: "Delete" }).click();
    await toast("Deleted 0 rows").waitFor();
    assert.equal(await page.getByText("Deleted 1 rows").count(), 0);
    assert.deepEqual((await db("SELECT id, name FROM letters ORDER BY id")).rows, [[1, "a"]]);
  });

  flow("KV: 1,100 keys paged, search, add, edit, rename, delete", async (t) => {
    await open("Workers KV");
    // Whatever the page size, the first page is not all and Load More appends the next.
    const badge = page.getByText(/^\d+ entries$/);
    await page.getByRole("button", { name: /Load More/ }).waitFor({ timeout: 60_000 });
    const first = Number.parseInt(await badge.innerText(), 10);
    assert.ok(first < 1102);
    await page.getByRole("button", { name: /Load More/ }).click();
    await page.waitForFunction(
      (n) => [...document.querySelectorAll("span")].some((s) => /^\d+ entries$/.test(s.textContent ?? "") && Number.parseInt(s.textContent ?? "", 10) > n),
      first,
      { timeout: 60_000 },
    );
    assert.equal(await page.getByTestId("kv-table").getByText("item:0000", { exact: true }).count(), 1);
    // Load More walks to the last key, each key listed once.
    const loadMore = page.getByRole("button", { name: /Load More/ });
    for (let pages = 0; (await loadMore.count()) > 0; pages += 1) {
      assert.ok(pages < 1102, "Load More never ends");
      const listed = Number.parseInt(await badge.innerText(), 10);
      await loadMore.click();
      await page.waitForFunction(
        (n) => [...document.querySelectorAll("span")].some((s) => /^\d+ entries$/.test(s.textContent ?? "") && Number.parseInt(s.textContent ?? "", 10) > n),
        listed,
        { timeout: 60_000 },
      );
      await page.getByText("Loading...").waitFor({ state: "detached", timeout: 60_000 });
    }
    await page.getByText("1102 entries").waitFor();
    assert.equal(await page.getByTestId("kv-table").getByText("user:bob", { exact: true }).count(), 1);
    assert.equal(await page.getByTestId("kv-table").getByText("item:1099", { exact: true }).count(), 1);

    await page.getByPlaceholder("Filter by prefix...").fill("user:");
    await page.getByText("2 entries").waitFor();
    await page.getByText('{"name":"Alice","role":"admin"}').waitFor();

    await page.getByRole("button", { name: "Add Key" }).click();
    const add = page.getByRole("dialog", { name: "Add Key" });
    await add.getByPlaceholder("Enter key name...").fill("user:carol");
    await add.getByPlaceholder("Enter value (text or JSON)...").fill("carol's value");
    await add.getByRole("button", { name: "Add Key" }).click();
    await toast("Key added successfully").waitFor();
    await page.getByText("3 entries").waitFor();

    await page.getByRole("button", { name: "Edit user:bob" }).click();
    const edit = page.getByRole("dialog", { name: "Edit Entry" });
    await edit.getByPlaceholder("Enter value...").fill("bob, edited");
    await edit.getByRole("button", { name: "Save" }).click();
    await toast("Entry updated successfully").waitFor();
    await edit.waitFor({ state: "detached" });
    assert.equal(await call("kv_get", { namespace: "KV", key: "user:bob" }), "bob, edited");

    // Renaming onto an existing key asks first; declining keeps both.
    await page.getByRole("button", { name: "Edit user:carol" }).click();
    await edit.getByPlaceholder("Enter key name...").fill("user:alice");
    await edit.getByText("Renaming will delete the old key and create a new one").waitFor();
    await edit.getByRole("button", { name: "Save" }).click();
    const ask = page.getByRole("alertdialog", { name: "Overwrite Key?" });
    await ask.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await call("kv_get", { namespace: "KV", key: "user:alice" }), '{"name":"Alice","role":"admin"}');
    await edit.getByPlaceholder("Enter key name...").fill("user:dave");
    await edit.getByRole("button", { name: "Save" }).click();
    // The dialog closes once both the write and the delete are done.
    await edit.waitFor({ state: "detached" });
    assert.equal(await call("kv_get", { namespace: "KV", key: "user:dave" }), "carol's value");
    assert.equal(await call("kv_get", { namespace: "KV", key: "user:carol" }), null);

    await page.getByRole("button", { name: "Delete user:dave" }).click();
    await page.getByRole("alertdialog", { name: "Delete Key?" }).getByRole("button", { name: "Delete" }).click();
    await toast("Key deleted successfully").waitFor();
    await page.getByText("2 entries").waitFor();
    // In a narrow window the count and the keys stay whole on one line.
    const narrow = await narrowLayout('[data-testid="kv-toolbar"], [data-testid="kv-table"] td:nth-child(2)', '[data-testid="kv-toolbar"]');
    assert.deepEqual(narrow.cut, []);
    assert.ok(narrow.heights[0] < 56, `toolbar is ${narrow.heights[0]} px high`);
    await shoot(t, "kv-view");
  });

  flow("KV: Load More keeps order, earlier rows still select and delete", async (t) => {
    await open("Dashboard");
    await page.getByTestId("kv-table").waitFor({ state: "detached" });
    await open("Workers KV");
    // The filter applies after a pause; a click before it would page the
    // unfiltered list, which starts with the same keys.
    const filtered = page.waitForResponse(
      (response) => response.url().includes("/ipc/kv_list") && (response.request().postData() ?? "").includes('"prefix":"item:"'),
    );
    await page.getByPlaceholder("Filter by prefix...").fill("item:");
    await filtered;
    const loadMore = page.getByRole("button", { name: /Load More/ });
    await loadMore.waitFor({ timeout: 60_000 });
    const shownKeys = () =>
      page.evaluate(() => [...document.querySelectorAll('[data-testid="kv-table"] tbody tr')].map((row) => row.cells[1].textContent?.trim()));
    const item = (i) => `item:${String(i).padStart(4, "0")}`;
    const pageSize = (await shownKeys()).length;
    const clicks = 5;
    for (let i = 1; i <= clicks; i += 1) {
      await loadMore.click();
      await page.getByTestId("kv-table").getByText(item(pageSize * (i + 1) - 1), { exact: true }).waitFor({ timeout: 60_000 });
      await loadMore.waitFor();
    }
    const walked = pageSize * (clicks + 1);
    assert.deepEqual(await shownKeys(), Array.from({ length: walked }, (_, i) => item(i)));
    await page.getByText(`${walked} entries`).waitFor();

    // A row of the first page still answers after the later pages came.
    const box = page.getByRole("checkbox", { name: `Select ${item(10)}` });
    await box.click();
    await page.getByText("1 selected").waitFor();
    assert.equal(await box.getAttribute("aria-checked"), "true");
    await box.click();
    await page.getByText("1 selected").waitFor({ state: "detached" });

    await page.getByRole("button", { name: `Delete ${item(3)}` }).click();
    await page.getByRole("alertdialog", { name: "Delete Key?" }).getByRole("button", { name: "Delete" }).click();
    await toast("Key deleted successfully").waitFor();
    await page.getByText(`${walked - 1} entries`).waitFor();
    assert.deepEqual(
      await shownKeys(),
      Array.from({ length: walked }, (_, i) => item(i)).filter((key) => key !== item(3)),
    );
    assert.equal(await call("kv_get", { namespace: "KV", key: item(3) }), null);
    await shoot(t, "kv-load-more");
    await seedCall("kv_put", { namespace: "KV", key: item(3), value: `value of ${item(3)}` });
  });

  flow("KV: the bulk delete acts on the keys its dialog named, also when a filter typed before cleared the selection", async () => {
    await seedCall("kv_put", { namespace: "KV", key: "pick:one", value: "1" });
    await seedCall("kv_put", { namespace: "KV", key: "pick:two", value: "2" });
    await open("Workers KV");
    const filter = page.getByPlaceholder("Filter by prefix...");
    await filter.fill("pick:");
    await page.getByText("2 entries").waitFor();
    await page.getByRole("checkbox", { name: "Select pick:one" }).click();
    await page.getByText("1 selected").waitFor();
    // The filter changes, and before it settles the dialog opens; settling clears the selection behind it.
    await filter.fill("pick:t");
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    const dialog = page.getByRole("alertdialog", { name: "Delete Selected Keys?" });
    await dialog.getByText(/delete 1 selected key from/).waitFor();
    await page.getByText("1 entries").waitFor();
    await dialog.getByText(/delete 1 selected key from/).waitFor();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await toast("1 keys deleted").waitFor();
    assert.equal(await page.getByText("0 keys deleted").count(), 0);
    const left = await call("kv_list", { namespace: "KV", prefix: "pick:", cursor: null });
    assert.deepEqual(left.keys.map((k) => k.name), ["pick:two"]);
  });

  flow("R2: upload a file and a folder, folders, previews, download, delete", async (t) => {
    await open("R2 Storage");
    await page.getByText("Empty folder").waitFor();

    await page.getByRole("button", { name: /Upload/ }).click();
    await page.getByRole("menuitem", { name: "Files" }).click();
    await answerPathPrompt(`${join(files, "notes.txt")}\n${join(files, "pixel.png")}`);
    await toast("2 files uploaded").waitFor();

    await page.getByRole("button", { name: /Upload/ }).click();
    await page.getByRole("menuitem", { name: "Folder" }).click();
    await answerPathPrompt(join(files, "album"));
    await toast('Folder "album" uploaded (1 entry skipped: link.txt)').waitFor();
    const listed = await call("r2_list", { bucket: "BUCKET", prefix: "album/" });
    assert.deepEqual(listed.objects.map((o) => o.key).sort(), ["album/cover.png", "album/nested/deep.json"]);

    // Prefixes show as folders.
    await page.getByTestId("r2-list").getByText("album", { exact: true }).click();
    await page.getByTestId("r2-list").getByText("nested", { exact: true }).waitFor();
    await page.locator("header").getByRole("button", { name: "album", exact: true }).waitFor();
    await page.getByRole("button", { name: "Preview cover.png" }).click();
    await page.getByTestId("r2-preview").locator("img").waitFor();
    await page.getByRole("button", { name: "Close", exact: true }).last().click();
    await page.locator("header").getByRole("button", { name: "BUCKET", exact: true }).click();

    await page.getByRole("button", { name: "Preview notes.txt" }).click();
    await page.getByTestId("r2-preview").getByText("second line").waitFor();
    await shoot(t, "r2-preview");
    await page.getByRole("button", { name: "Close", exact: true }).last().click();

    const target = join(work.path, "downloaded.txt");
    await page.getByRole("button", { name: "Download notes.txt" }).click();
    await answerPathPrompt(target);
    await toast('"notes.txt" downloaded').waitFor();
    assert.equal(readFileSync(target, "utf8"), "first line\nsecond line\n");

    // A file that exists is replaced only after a yes; a no goes back to the path.
    const kept = join(work.path, "kept.txt");
    writeFileSync(kept, "mine");
    const replace = page.getByRole("alertdialog", { name: "Replace file?" });
    await page.getByRole("button", { name: "Download notes.txt" }).click();
    await answerPathPrompt(kept);
    await replace.getByText('A file named "kept.txt" already exists').waitFor();
    await shoot(t, "r2-replace-question");
    await replace.getByRole("button", { name: "Cancel" }).click();
    const again = page.getByTestId("path-prompt-input");
    assert.equal(await again.inputValue(), kept);
    await page.getByRole("dialog", { name: "Save as" }).getByRole("button", { name: "Cancel" }).click();
    await again.waitFor({ state: "detached" });
    assert.equal(readFileSync(kept, "utf8"), "mine");
    await page.getByRole("button", { name: "Download notes.txt" }).click();
    await answerPathPrompt(kept);
    await replace.getByRole("button", { name: "Replace" }).click();
    await replace.waitFor({ state: "detached" });
    for (let i = 0; i < 100 && readFileSync(kept, "utf8") === "mine"; i += 1) await page.waitForTimeout(100);
    assert.equal(readFileSync(kept, "utf8"), "first line\nsecond line\n");
    // In a narrow window the toolbar keeps one line and no name, size or date is cut.
    const narrow = await narrowLayout('[data-testid="r2-list"], [data-testid="r2-toolbar"]', '[data-testid="r2-toolbar"]');
    assert.deepEqual(narrow.cut, []);
    assert.ok(narrow.heights[0] < 56, `toolbar is ${narrow.heights[0]} px high`);
    await shoot(t, "r2-view");

    await page.getByRole("button", { name: "Delete album" }).click();
    const question = page.getByRole("alertdialog", { name: "Delete File?" });
    await question.getByText('This will permanently delete "album/". This action cannot be undone.').waitFor();
    await question.getByRole("button", { name: "Delete" }).click();
    await toast('"album" deleted').waitFor();
    const gone = await call("r2_list", { bucket: "BUCKET", prefix: "album/" });
    assert.equal(gone.objects.length, 0);
  });

  flow("Menus and pick lists show every item whole and clickable above cards, tables and dialogs", async (t) => {
    try {
      for (const size of SHOT_SIZES) {
        await page.setViewportSize(size);
        await open("D1 Databases");
        const header = page.getByTestId("sql-editor-header");
        await page.getByRole("complementary").getByRole("button", { name: "users", exact: true }).click();
        await page.getByText(/^\d+ rows$/).first().waitFor();

        await header.getByRole("button", { name: /Templates/ }).click();
        const templates = await hitTestItems(page.getByRole("menu"), "menuitem");
        assert.equal(templates.length, 7);
        assert.match(templates[6], /^Create Table/);
        await shootOne(t, "menu-templates");
        await page.keyboard.press("Escape");

        await header.getByRole("button", { name: /History/ }).click();
        const history = await hitTestItems(page.getByRole("menu"), "menuitem");
        assert.equal(history.at(-1), "Clear History");
        await shootOne(t, "menu-history");
        await page.keyboard.press("Escape");

        // Opens upwards from the bar under the table.
        await page.getByText("Rows per page").locator("..").getByRole("button").first().click();
        assert.deepEqual(await hitTestItems(page.getByRole("menu"), "menuitem"), ["10", "25", "50", "100", "250"]);
        await page.keyboard.press("Escape");

        // A pick list inside a dialog.
        await page.getByRole("button", { name: "Generate test data for users" }).click();
        const dialog = page.getByRole("dialog", { name: "Generate Test Data" });
        const trigger = dialog.getByTestId("test-data-column").nth(1).getByRole("button", { expanded: false });
        await trigger.click();
        const options = await hitTestItems(page.getByRole("listbox"), "option");
        assert.ok(options.length > 5);
        await shootOne(t, "select-in-dialog");
        await dialog.getByTestId("test-data-column").nth(1).getByRole("button", { expanded: true }).click();
        await page.getByRole("listbox").waitFor({ state: "detached" });
        await dialog.getByRole("button", { name: "Close", exact: true }).click();
        await dialog.waitFor({ state: "detached" });

        // Below the toolbar, over the list's sticky header.
        await open("R2 Storage");
        await page.getByTestId("r2-list").waitFor();
        await page.getByRole("button", { name: /Upload/ }).click();
        assert.deepEqual(await hitTestItems(page.getByRole("menu"), "menuitem"), ["Files", "Folder"]);
        await shootOne(t, "menu-r2-upload");
        await page.keyboard.press("Escape");
      }
    } finally {
      await page.setViewportSize(SHOT_SIZES[0]);
    }
  });
});
