// The Hyperdrive and Tunnel views in Debian's chromium against the real
// backend in browser mode, with a real PostgreSQL server started here and a
// real `wrangler dev`. cloudflared cannot reach its network here and is not
// packaged: tests/fixtures/fake-cloudflared stands in for it on PATH, printing
// what the real one prints and opening a loopback door that forwards with
// Cloudflare's headers; it builds no tunnel.
import assert from "node:assert/strict";
import { appendFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { binary, freePort, repoRoot, startServe, tempDir } from "../../tests/e2e/harness.mjs";
import { launchBrowser as launchChromium } from "../../tests/e2e/harness.mjs";
import { serveDistBefore } from "./distProxy.mjs";
import { makeFlow, makeProject, missingCommand, reportPageErrors, shootSizes } from "./harness.mjs";
import * as steps from "./pageSteps.mjs";
import { PG_PASSWORD, slowDoor, startPostgres } from "./postgres.mjs";

const START_TIMEOUT_MS = 120_000;
const standIn = join(repoRoot, "tests", "fixtures", "fake-cloudflared");

let missing = null;
let work;
let serve;
let context;
let page;
let project;
let pageUrl;
let proxy;
let pg;
let slow;
let records;
let devPort;

const SEED = `
  CREATE SCHEMA billing;
  CREATE TABLE public.customers (id serial PRIMARY KEY, name text NOT NULL, email varchar(80), joined date DEFAULT current_date);
  INSERT INTO public.customers (name, email, joined) VALUES
    ('Ada Lovelace', 'ada@example.com', '2024-01-02'), ('Grace Hopper', 'grace@example.com', '2024-02-03'),
    ('Alan Turing', 'alan@example.com', '2024-03-04'), ('Edsger Dijkstra', NULL, '2024-04-05');
  CREATE TABLE billing.invoices (no int8 PRIMARY KEY, customer int4, total numeric(10,2), paid bool, meta jsonb);
  INSERT INTO billing.invoices VALUES (1001, 1, 120.50, true, '{"currency":"EUR"}'), (1002, 2, 80, false, '{"currency":"USD"}');
  CREATE TABLE public."Odd""Name" (x int);
`;

before(async () => {
  if (!existsSync(binary)) {
    missing = `${binary} is not built; build it first (make build)`;
    return;
  }
  work = tempDir("tollbrook-hdtun-");
  try {
    pg = await startPostgres();
    pg.psql(SEED);
    slow = await slowDoor(pg, 1500);
  } catch (error) {
    console.error(error.message);
    missing = `PostgreSQL did not start: ${String(error.message).split("\n")[0]}`;
    return;
  }
  records = join(work.path, "cloudflared-records");
  mkdirSync(records);
  // The backend inherits these: the stand-in is found through the search path.
  process.env.PATH = `${standIn}:${process.env.PATH}`;
  process.env.FAKE_CLOUDFLARED_RECORD_DIR = records;
  try {
    serve = await startServe(join(work.path, "home"), { port: await freePort() });
  } catch (error) {
    console.error(error.message);
    missing = `browser mode did not start: ${String(error.message).split("\n")[0]}`;
    return;
  }
  const command = await missingCommand(serve.call);
  if (command) {
    missing = `the backend does not offer ${command}`;
    return;
  }
  pageUrl = serve.url;
  if (process.env.TOLLBROOK_E2E_UI_DIST) {
    proxy = await serveDistBefore(serve.url, process.env.TOLLBROOK_E2E_UI_DIST);
    pageUrl = proxy.url;
  }
  project = makeProject(work.path);
  appendFileSync(
    join(project.dir, "wrangler.toml"),
    `\n[[hyperdrive]]\nbinding = "PG"\nid = "00000000000000000000000000000001"\nlocalConnectionString = "${pg.url}"\n` +
      `\n[[hyperdrive]]\nbinding = "PG_WRONG"\nid = "00000000000000000000000000000002"\nlocalConnectionString = "${pg.wrongUrl}"\n` +
      `\n[[hyperdrive]]\nbinding = "PG_SLOW"\nid = "00000000000000000000000000000003"\nlocalConnectionString = "${slow.url}"\n`,
  );
  devPort = await freePort();
  await serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: `--port ${devPort}` });
  context = await launchChromium(join(work.path, "profile"), { viewport: { width: 1280, height: 800 } });
  page = context.pages()[0] ?? (await context.newPage());
  reportPageErrors(page);
});

after(async () => {
  if (serve && project) {
    await serve.call("stop_tunnel", { projectPath: project.dir }).catch(() => {});
    await serve.call("stop_wrangler", { projectPath: project.dir }).catch(() => {});
  }
  await context?.close().catch(() => {});
  await proxy?.stop();
  await serve?.stop();
  await slow?.close();
  await pg?.stop();
  work?.remove();
});

const flow = makeFlow(test, () => missing);

// Both sizes of one view, named after it.
async function shootBoth(name) {
  // Toasts of earlier steps would cover the view.
  await steps.dismissToasts(page);
  return shootSizes(page, name, { settleMs: 150 });
}

async function openView(label) {
  await page.getByRole("navigation").getByRole("link", { name: label }).first().click();
}

// Replaces the editor's text and runs it.
async function runInEditor(sql) {
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+A");
  await page.keyboard.type(sql);
  // Completion may be open over the editor after typing.
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: "Run", exact: true }).click();
}

describe("hyperdrive and tunnel views", () => {
  flow("opens the project and starts its dev server", async () => {
    await steps.openProject(page, pageUrl, project.dir, project.name);
    await steps.startManaged(page);
    await page.getByText("Server Running").waitFor({ timeout: START_TIMEOUT_MS });
    await page.getByRole("button", { name: "Close", exact: true }).last().click();
    await page.getByTestId("server-status").filter({ hasText: "Running" }).waitFor();
  });

  flow("hyperdrive: connects on its own, lists every schema's tables and shows the first table's rows", async (t) => {
    await openView("Hyperdrive");
    const tables = page.getByRole("button", { name: "billing.invoices" });
    await tables.waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "customers", exact: true }).waitFor();
    await page.getByRole("button", { name: 'Odd"Name', exact: true }).waitFor();
    // The list fits its column: nothing in it, shown or not, reaches past the edge.
    const side = page.getByRole("complementary").filter({ has: tables });
    assert.equal(await side.evaluate((el) => el.scrollWidth - el.clientWidth), 0, "the table list scrolls sideways");
    // Tables are ordered by schema: billing's comes first and opens by itself.
    await page.getByText("1,001", { exact: true }).waitFor();
    await page.getByText(/"currency": "EUR"/).waitFor();
    await page.getByRole("button", { name: "customers", exact: true }).click();
    await page.getByText("Ada Lovelace").waitFor();
    assert.equal(await page.locator(".cm-content").innerText(), 'SELECT * FROM "public"."customers" LIMIT 100');
    for (const path of await shootBoth("hyperdrive-table")) t.diagnostic(`screenshot: ${path}`);

    await page.getByRole("button", { name: "Disconnect" }).click();
    await page.getByRole("button", { name: "Connect", exact: true }).waitFor();
    await page.getByText("Connect to a database first").waitFor();
    await page.getByRole("button", { name: "Connect", exact: true }).click();
    await page.getByText("1,001", { exact: true }).waitFor({ timeout: 20_000 });
  });

  flow("hyperdrive: deletes selected rows by their key and runs the editor's statement", async () => {
    await page.getByRole("button", { name: "customers", exact: true }).click();
    for (const name of ["Alan Turing", "Edsger Dijkstra"]) {
      await page.getByRole("row").filter({ hasText: name }).getByRole("checkbox", { name: "Select row" }).click();
    }
    await page.getByRole("button", { name: "Delete", exact: true }).first().click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Delete", exact: true }).click();
    await page.getByText("Deleted 2 rows").waitFor();
    await page.getByText("Alan Turing").waitFor({ state: "detached" });
    await page.getByText("Ada Lovelace").waitFor();

    await runInEditor("SELECT count(*) AS left_over FROM public.customers");
    await page.getByRole("columnheader", { name: /left_over/ }).waitFor();
    await page.getByRole("cell", { name: "2", exact: true }).waitFor();
  });

  flow("hyperdrive: offers row deletion only for the active table's own rows, and deletes nothing until confirmed", async (t) => {
    const customers = async () =>
      (await serve.call("hyperdrive_query", { connectionString: pg.url, sql: "SELECT id FROM public.customers ORDER BY id" })).rows.map(
        ([id]) => id,
      );
    const before = await customers();
    assert.ok(before.includes(1));
    await page.getByRole("button", { name: "customers", exact: true }).click();
    await page.getByText("Ada Lovelace").waitFor();
    await runInEditor("SELECT 1 AS id, 'not an item' AS label");
    await page.getByRole("cell", { name: "not an item" }).waitFor();
    await page.getByRole("row").filter({ hasText: "not an item" }).getByRole("checkbox", { name: "Select row" }).click();
    await page.getByText("1 selected").waitFor();
    assert.equal(await page.getByRole("button", { name: "Delete", exact: true }).count(), 0, "no deletion for rows of another query");
    for (const path of await shootBoth("hyperdrive-foreign-result-selected")) t.diagnostic(`screenshot: ${path}`);

    // The table's own rows, read through an edited statement, can be deleted
    // again, and only once the confirmation is given: cancelled, the row stays.
    await runInEditor("SELECT * FROM customers WHERE id = 1");
    await page.getByRole("cell", { name: "not an item" }).waitFor({ state: "detached" });
    await page.getByText("Ada Lovelace").waitFor();
    await page.getByRole("row").filter({ hasText: "Ada Lovelace" }).getByRole("checkbox", { name: "Select row" }).click();
    await page.getByRole("button", { name: "Delete", exact: true }).first().click();
    const confirm = page.getByRole("alertdialog", { name: "Delete 1 row?" });
    await confirm.waitFor();
    assert.deepEqual(await customers(), before, "a row was deleted before the confirmation");
    await confirm.getByRole("button", { name: "Cancel", exact: true }).click();
    // The dialog closes only after a deletion it started has finished.
    await confirm.waitFor({ state: "detached" });
    assert.deepEqual(await customers(), before, "a cancelled deletion deleted a row");
    await page.getByText("1 selected").waitFor();
    assert.equal(await page.getByRole("row").filter({ hasText: "Ada Lovelace" }).count(), 1);
  });

  flow("hyperdrive: a key computed in the statement offers no row deletion; the table's own key does", async (t) => {
    const customers = async () =>
      (await serve.call("hyperdrive_query", { connectionString: pg.url, sql: "SELECT id, name FROM public.customers ORDER BY id" })).rows;
    const before = await customers();
    const [first] = before;
    await page.getByRole("button", { name: "customers", exact: true }).click();
    await page.getByText(first[1]).waitFor();
    const firstRow = () => page.getByRole("row").filter({ hasText: first[1] });

    // The first customer shows under the next one's id: a delete by it would take that row.
    await runInEditor("SELECT id + 1 AS id, name FROM customers ORDER BY id");
    await firstRow().getByRole("cell", { name: String(first[0] + 1), exact: true }).waitFor();
    await firstRow().getByRole("checkbox", { name: "Select row" }).click();
    await page.getByText("1 selected").waitFor();
    assert.equal(await page.getByRole("button", { name: "Delete", exact: true }).count(), 0, "Delete offered for a computed key");
    for (const path of await shootBoth("hyperdrive-computed-key-selected")) t.diagnostic(`screenshot: ${path}`);
    assert.deepEqual(await customers(), before);

    // The same rows with the stored key offer Delete.
    await runInEditor("SELECT id, name FROM customers ORDER BY id");
    await firstRow().getByRole("cell", { name: String(first[0]), exact: true }).waitFor();
    await firstRow().getByRole("checkbox", { name: "Select row" }).click();
    await page.getByRole("button", { name: "Delete", exact: true }).first().waitFor();
  });

  // Rows of the database as text, so that no value is rounded on the way here.
  const rowsOf = async (sql) => (await serve.call("hyperdrive_query", { connectionString: pg.url, sql })).rows;
  const rowOf = (text) => page.getByRole("row").filter({ hasText: text });
  const offersDelete = async () => (await page.getByRole("button", { name: "Delete", exact: true }).count()) > 0;
  const confirmDelete = async (count) => {
    await page.getByRole("button", { name: "Delete", exact: true }).first().click();
    const dialog = page.getByRole("alertdialog", { name: `Delete ${count} row${count === 1 ? "" : "s"}?` });
    await dialog.getByRole("button", { name: "Delete", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
  };
  // Replaces the editor's text at once, with no bracket or quote closed for it, and runs it.
  const runText = async (sql) => {
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText(sql);
    await page.getByRole("button", { name: "Run", exact: true }).click();
  };
  const openTable = async (name) => {
    await page.locator("header").getByRole("button", { name: "Refresh", exact: true }).click();
    await page.getByRole("button", { name, exact: true }).click();
  };

  flow("hyperdrive: a bare name is the search path's table, so another schema's rows offer no deletion", async (t) => {
    // The login user's own schema comes first in the default search path.
    pg.psql(`CREATE SCHEMA tollbrook; CREATE TABLE tollbrook.items (id int PRIMARY KEY, name text);
      INSERT INTO tollbrook.items VALUES (1, 'acme-1'), (2, 'acme-2');
      CREATE TABLE public.items (id int PRIMARY KEY, name text); INSERT INTO public.items VALUES (1, 'a'), (2, 'b'), (3, 'c')`);
    const both = () => Promise.all([rowsOf("SELECT id, name FROM public.items ORDER BY id"), rowsOf("SELECT id, name FROM tollbrook.items ORDER BY id")]);
    try {
      const before = await both();
      await openTable("items");
      await page.getByRole("cell", { name: "c", exact: true }).waitFor();
      for (const [sql, shown, gone] of [
        ["SELECT * FROM items ORDER BY id", "acme-1", "c"],
        ["SELECT * FROM ITEMS WHERE id = 2", "acme-2", "acme-1"],
      ]) {
        await runText(sql);
        await page.getByRole("cell", { name: gone, exact: true }).waitFor({ state: "detached" });
        await rowOf(shown).getByRole("checkbox", { name: "Select row" }).click();
        await page.getByText("1 selected").waitFor();
        assert.equal(await offersDelete(), false, `Delete offered for another schema's rows: ${sql}`);
      }
      for (const path of await shootBoth("hyperdrive-search-path-selected")) t.diagnostic(`screenshot: ${path}`);
      assert.deepEqual(await both(), before);

      // Named by its schema, the active table's own rows delete exactly the ticked one.
      await runText("SELECT * FROM public.items ORDER BY id");
      await rowOf("b").getByRole("checkbox", { name: "Select row" }).click();
      await confirmDelete(1);
      assert.deepEqual(await both(), [[[1, "a"], [3, "c"]], before[1]]);
    } finally {
      pg.psql("DROP SCHEMA tollbrook CASCADE; DROP TABLE public.items");
    }
  });

  flow("hyperdrive: a table with inheritance children offers no deletion; the child its own rows", async (t) => {
    pg.psql(`CREATE TABLE public.parent (id int PRIMARY KEY, name text); CREATE TABLE public.parent_child (PRIMARY KEY (id)) INHERITS (public.parent);
      INSERT INTO public.parent VALUES (1, 'in-parent'); INSERT INTO public.parent_child VALUES (1, 'in-child')`);
    const all = () => rowsOf("SELECT tableoid::regclass::text, id, name FROM public.parent ORDER BY name");
    try {
      const before = await all();
      await openTable("parent");
      await rowOf("in-child").waitFor();
      await rowOf("in-parent").waitFor();
      await rowOf("in-child").getByRole("checkbox", { name: "Select row" }).click();
      await page.getByText("1 selected").waitFor();
      assert.equal(await offersDelete(), false, "Delete offered where a key names rows of two tables");
      for (const path of await shootBoth("hyperdrive-inherited-selected")) t.diagnostic(`screenshot: ${path}`);
      assert.deepEqual(await all(), before);

      await page.getByRole("button", { name: "parent_child", exact: true }).click();
      await rowOf("in-child").getByRole("checkbox", { name: "Select row" }).click();
      await confirmDelete(1);
      assert.deepEqual(await all(), [["parent", 1, "in-parent"]]);
    } finally {
      pg.psql("DROP TABLE public.parent_child, public.parent");
    }
  });

  flow("hyperdrive: the count told is what the server deleted", async () => {
    pg.psql("CREATE TABLE public.letters (id int PRIMARY KEY, name text); INSERT INTO public.letters VALUES (1, 'a'), (2, 'b')");
    try {
      await steps.dismissToasts(page);
      await openTable("letters");
      await rowOf("b").waitFor();
      // Row 2 goes behind the view's back; ticking it deletes nothing.
      pg.psql("DELETE FROM public.letters WHERE id = 2");
      await rowOf("b").getByRole("checkbox", { name: "Select row" }).click();
      await confirmDelete(1);
      await page.getByText("Deleted 0 rows").waitFor();
      assert.equal(await page.getByText("Deleted 1 rows").count(), 0);
      assert.deepEqual(await rowsOf("SELECT id, name FROM public.letters ORDER BY id"), [[1, "a"]]);
      await steps.dismissToasts(page);
      await rowOf("a").getByRole("checkbox", { name: "Select row" }).click();
      await confirmDelete(1);
      await page.getByText("Deleted 1 rows").waitFor();
      assert.deepEqual(await rowsOf("SELECT id FROM public.letters"), []);
    } finally {
      pg.psql("DROP TABLE public.letters");
    }
  });

  flow("hyperdrive: keys that cannot reach the page exactly cannot be deleted by", async (t) => {
    pg.psql(`CREATE TABLE public.bigs (id bigint PRIMARY KEY, name text);
      INSERT INTO public.bigs VALUES (9007199254740992, 'first'), (9007199254740993, 'second'), (5, 'small');
      CREATE TABLE public.stamps (at timestamp PRIMARY KEY, name text);
      INSERT INTO public.stamps VALUES ('2024-01-02 10:00:00', 'whole'), ('2024-01-02 10:00:00.5', 'half')`);
    const bigs = () => rowsOf("SELECT id::text, name FROM public.bigs ORDER BY id");
    const stamps = () => rowsOf("SELECT at::text, name FROM public.stamps ORDER BY at");
    try {
      const [bigsBefore, stampsBefore] = [await bigs(), await stamps()];
      // Both large ids arrive as the same number: neither can be ticked.
      await openTable("bigs");
      await rowOf("second").waitFor();
      for (const name of ["first", "second"]) {
        assert.equal(await rowOf(name).getByRole("checkbox", { name: "Select row" }).isDisabled(), true, `${name} can be ticked`);
      }
      await page.getByRole("checkbox", { name: "Select page" }).click();
      await page.getByText("1 selected").waitFor();
      for (const path of await shootBoth("hyperdrive-big-keys-selected")) t.diagnostic(`screenshot: ${path}`);
      await confirmDelete(1);
      assert.deepEqual(await bigs(), bigsBefore.filter(([, name]) => name !== "small"));

      // Timestamps arrive without their fraction: no deletion by them.
      await page.getByRole("button", { name: "stamps", exact: true }).click();
      await rowOf("half").getByRole("checkbox", { name: "Select row" }).click();
      await page.getByText("1 selected").waitFor();
      assert.equal(await offersDelete(), false, "Delete offered by a timestamp key");
      assert.deepEqual(await stamps(), stampsBefore);
    } finally {
      pg.psql("DROP TABLE public.bigs, public.stamps");
    }
  });

  flow("hyperdrive: a text key with a backslash deletes its own row alone, whatever standard_conforming_strings says", async () => {
    pg.psql(`CREATE TABLE public.paths (p text PRIMARY KEY, note text);
      INSERT INTO public.paths VALUES (E'\\\\'') OR true --', 'tricky'), ('plain', 'keep')`);
    const paths = async () => (await rowsOf("SELECT note FROM public.paths ORDER BY note")).map(([note]) => note);
    try {
      // Off, a backslash in a plain literal escapes the quote after it.
      for (const setting of ["off", "on"]) {
        pg.psql(`ALTER DATABASE postgres SET standard_conforming_strings = ${setting}`);
        pg.psql("INSERT INTO public.paths VALUES (E'\\\\'') OR true --', 'tricky') ON CONFLICT DO NOTHING");
        await openTable("paths");
        await rowOf("tricky").getByRole("checkbox", { name: "Select row" }).click();
        await confirmDelete(1);
        assert.deepEqual(await paths(), ["keep"], `standard_conforming_strings ${setting}`);
      }
    } finally {
      pg.psql("ALTER DATABASE postgres RESET standard_conforming_strings; DROP TABLE public.paths");
    }
  });

  flow("hyperdrive: a key the server computes offers no deletion whatever the statement's strings and brackets hide", async (t) => {
    pg.psql("CREATE TABLE public.items (id int PRIMARY KEY, name text); INSERT INTO public.items VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    const items = () => rowsOf("SELECT id, name FROM public.items ORDER BY id");
    try {
      await openTable("items");
      await page.getByRole("cell", { name: "c", exact: true }).waitFor();
      // To a reader of the text both show the stored id; the server computes id + 1.
      for (const [sql, gone] of [
        ["SELECT E'\\'' AS q, id + 1 AS id, ' AS q, id, name FROM public.items WHERE ' AS name FROM public.items --'", "c"],
        ["SELECT ARRAY['x]'] AS q, id + 1 AS id, ' AS q, id, name FROM public.items WHERE ' AS name FROM public.items WHERE id > 1 --'", "2"],
      ]) {
        await runText(sql);
        await page.getByRole("cell", { name: gone, exact: true }).waitFor({ state: "detached" });
        await page.getByRole("cell", { name: "4", exact: true }).waitFor();
        await page.getByRole("row").filter({ has: page.getByRole("cell", { name: "3", exact: true }) }).getByRole("checkbox", { name: "Select row" }).click();
        await page.getByText("1 selected").waitFor();
        assert.equal(await offersDelete(), false, `Delete offered for a computed key: ${sql}`);
      }
      for (const path of await shootBoth("hyperdrive-hidden-computed-key")) t.diagnostic(`screenshot: ${path}`);
      assert.deepEqual(await items(), [[1, "a"], [2, "b"], [3, "c"]]);
    } finally {
      pg.psql("DROP TABLE public.items");
    }
  });

  flow("hyperdrive: a table keyed by two columns offers no row deletion", async (t) => {
    pg.psql("CREATE TABLE public.pairs (a int, b int, note text, PRIMARY KEY (a, b)); INSERT INTO public.pairs VALUES (1, 1, 'one-one'), (1, 2, 'one-two')");
    try {
      await page.locator("header").getByRole("button", { name: "Refresh", exact: true }).click();
      await page.getByRole("button", { name: "pairs", exact: true }).click();
      await page.getByText("one-two").waitFor();
      // A delete by the first key column alone would take one-two as well.
      await page.getByRole("row").filter({ hasText: "one-one" }).getByRole("checkbox", { name: "Select row" }).click();
      await page.getByText("1 selected").waitFor();
      assert.equal(await page.getByRole("button", { name: "Delete", exact: true }).count(), 0, "Delete offered for one column of a two-column key");
      for (const path of await shootBoth("hyperdrive-two-column-key-selected")) t.diagnostic(`screenshot: ${path}`);
    } finally {
      pg.psql("DROP TABLE public.pairs");
    }
  });

  flow("hyperdrive: a result without rows shows none of the active table's columns", async (t) => {
    await page.getByRole("button", { name: "customers", exact: true }).click();
    await page.getByRole("columnheader", { name: /email/ }).waitFor();
    await runInEditor("SELECT 1 AS x WHERE false");
    await page.getByText("No rows in table").waitFor();
    assert.equal(await page.getByRole("columnheader").count(), 0, "columns of the previous table stayed");
    for (const path of await shootBoth("hyperdrive-empty-result")) t.diagnostic(`screenshot: ${path}`);

    // The active table's own empty result keeps its header.
    await runInEditor("SELECT * FROM public.customers WHERE false");
    await page.getByRole("columnheader", { name: /email/ }).waitFor();
  });

  flow("hyperdrive: a reconnect shows its progress and ends connected with the first table open", async (t) => {
    const connectButton = page.getByRole("button", { name: /^(Connect|Connecting\.\.\.)$/ });
    await page.getByRole("button", { name: "PG_SLOW" }).click();
    await page.getByRole("button", { name: "Connecting...", exact: true }).waitFor();
    assert.equal(await connectButton.isDisabled(), true);
    await page.getByText("1,001", { exact: true }).waitFor({ timeout: 30_000 });

    await page.getByRole("button", { name: "Disconnect" }).click();
    await page.getByRole("button", { name: "Connect", exact: true }).click();
    // Until the new test answers, the view claims no connection and offers no second connect.
    await page.getByRole("button", { name: "Connecting...", exact: true }).waitFor();
    assert.equal(await connectButton.isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Disconnect" }).count(), 0);
    for (const path of await shootBoth("hyperdrive-reconnecting")) t.diagnostic(`screenshot: ${path}`);
    await page.getByText("1,001", { exact: true }).waitFor({ timeout: 30_000 });
    assert.equal(await page.getByText("Connect to a database first").count(), 0);
    assert.equal(await page.getByRole("button", { name: "Run", exact: true }).isEnabled(), true);
    await page.getByRole("button", { name: "PG", exact: true }).click();
    await page.getByRole("button", { name: "customers", exact: true }).waitFor({ timeout: 20_000 });
  });

  flow("hyperdrive: a wrong password shows the server's refusal, never a password", async (t) => {
    await page.getByRole("button", { name: "PG_WRONG" }).click();
    const refusal = page.getByText(/password authentication failed for user "tollbrook"/);
    await refusal.waitFor({ timeout: 20_000 });
    await page.getByText("db: postgres").waitFor();
    await page.getByRole("button", { name: "Connect", exact: true }).waitFor();
    for (const path of await shootBoth("hyperdrive-refused")) t.diagnostic(`screenshot: ${path}`);
    const text = await page.content();
    for (const secret of [PG_PASSWORD, encodeURIComponent(PG_PASSWORD), "not-the-password"]) {
      assert.equal(text.includes(secret), false, `${secret} shown`);
    }
  });
  flow("tunnel: starts, shows the public address, refuses the inspection API through it, stops", async (t) => {
    await openView("Tunnel");
    await page.getByText("Tunnel Inactive").waitFor();
    await page.getByText(`Expose localhost:${devPort} to the internet`).waitFor();
    await page.getByRole("button", { name: "Start Tunnel" }).click();
    await page.getByText("Tunnel starting...").waitFor();
    const address = page.getByText(/^https:\/\/[a-z0-9-]+\.trycloudflare\.com$/);
    await address.waitFor({ timeout: 20_000 });
    await page.getByRole("main").getByText(`localhost:${devPort}`, { exact: true }).waitFor();
    const shown = await address.innerText();
    for (const path of await shootBoth("tunnel-connected")) t.diagnostic(`screenshot: ${path}`);

    // The stand-in's door forwards as Cloudflare's edge does.
    const [file] = readdirSync(records);
    const seen = JSON.parse(readFileSync(join(records, file), "utf8"));
    assert.equal(seen.publicUrl, shown);
    assert.deepEqual(seen.argv, ["tunnel", "--url", `http://localhost:${devPort}`]);
    const refused = await fetch(`${seen.door}/__tollbrook/kv/KV/keys`);
    assert.equal(refused.status, 403);
    const served = await fetch(`${seen.door}/`);
    assert.equal(served.status, 200);

    await page.getByRole("main").getByRole("button", { name: "Stop", exact: true }).click();
    await page.getByText("Tunnel stopped").waitFor();
    await page.getByText("Tunnel Inactive").waitFor();
    const status = await serve.call("get_tunnel_status", { projectPath: project.dir });
    assert.deepEqual(status, { running: false, public_url: null, local_port: null, error: null });
  });
});
