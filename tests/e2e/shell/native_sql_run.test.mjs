// Run in the native window sends what was typed: keys typed through X at
// 8 ms a key and Run clicked at once, in the D1 view against a real
// `wrangler dev` and in the Hyperdrive view against a real PostgreSQL.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { waitFor } from "../harness.mjs";
import { openView, startSqlSession, typeAndRun } from "./nativePage.mjs";

const QUERIES = 20;
// A query whose every cut either fails or shows other columns or values.
const query = (i) =>
  `SELECT ${i} AS n${i}, 'typed ${"abcdefghij"[i % 10]} words ${i}' AS said, ${i + 3} * ${i + 7} AS product_${i}`;
const expectedRow = (i) => ({ head: [`n${i}`, "said", `product_${i}`], row: [String(i), `typed ${"abcdefghij"[i % 10]} words ${i}`, String((i + 3) * (i + 7))] });

let session;
let page;

before(async () => {
  session = await startSqlSession("tollbrook-native-run-");
  page = session.page;
});

after(() => session?.stop());

// The result under the editor: its column names and first row.
const shownResult = () =>
  page.evaluate(`(() => {
    const table = document.querySelector("main table") ?? document.querySelector("table");
    if (!table) return null;
    const head = [...table.querySelectorAll("thead th")].map((th) => th.textContent.trim()).filter(Boolean);
    const first = table.querySelector("tbody tr");
    const row = first ? [...first.querySelectorAll("td")].map((td) => td.textContent.trim()).filter(Boolean) : [];
    return JSON.stringify({ head, row });
  })()`);

describe("Run in the native window runs what was typed", () => {
  test("D1: 20 queries typed at 8 ms a key, Run clicked at once", async () => {
    await openView(page, "D1 Databases");
    const wrong = [];
    for (let i = 1; i <= QUERIES; i++) {
      const text = query(i);
      await typeAndRun(session, text);
      const want = JSON.stringify(expectedRow(i));
      // The shown result is the full query's, or the run shows something else.
      const shown = await waitFor(async () => {
        const now = await shownResult();
        return now && JSON.parse(now).head.includes(`n${i}`) ? now : null;
      }, 20000, `a result for query ${i}`).catch(() => "no result");
      const sent = await page.evaluate(`JSON.parse(localStorage.getItem("tollbrook_sql_history_d1_DB") ?? "[]")[0]?.query ?? null`);
      if (shown !== want || sent !== text) wrong.push({ typed: text, sent, shown });
    }
    assert.deepEqual(wrong, []);
  });

  test("Hyperdrive: 20 queries typed at 8 ms a key, Run clicked at once", async () => {
    await openView(page, "Hyperdrive");
    const wrong = [];
    for (let i = 1; i <= QUERIES; i++) {
      const text = query(i);
      const before = session.pg.log().length;
      await typeAndRun(session, text);
      // What the server received, from its own log of every statement.
      const received = await waitFor(() => {
        const lines = session.pg.log().slice(before).split("\n");
        const hit = lines.find((line) => line.includes(`SELECT ${i} AS`));
        return hit ? hit.replace(/^.*?(statement|execute [^:]*): /, "") : null;
      }, 20000, `query ${i} at the server`).catch(() => "nothing");
      if (received !== text) wrong.push({ typed: text, received });
    }
    assert.deepEqual(wrong, []);
  });

});
