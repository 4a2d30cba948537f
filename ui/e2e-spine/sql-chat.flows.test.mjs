// A project shaped like the durable-chat template in Debian's chromium
// against the real backend in browser mode and a real managed `wrangler dev`:
// its rooms are SQLite-backed Durable Objects that keep their messages in an
// SQL table, and its page is a single-page application served by the assets
// settings, which the wrapper must carry as the project wrote them.
import assert from "node:assert/strict";
import { cpSync, readFileSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { freePort, repoRoot } from "../../tests/e2e/harness.mjs";
import { makeFlow, shootSizes, startSpine, stopSpine } from "./harness.mjs";
import * as steps from "./pageSteps.mjs";

const START_TIMEOUT_MS = steps.START_TIMEOUT_MS;

let spine;
let missing = null;
let page;
let project;
let port;

before(async () => {
  spine = await startSpine("tollbrook-sql-chat-");
  missing = spine.missing;
  if (missing) return;
  project = { dir: join(spine.work.path, "sql-chat"), name: "sql-chat" };
  cpSync(join(repoRoot, "tests", "fixtures", "sql-chat-project"), project.dir, { recursive: true });
  // The spine stops this project's server at the end.
  spine.project = project;
  page = spine.page;
});

after(() => stopSpine(spine));

const flow = makeFlow(test, () => missing);

// One GET through the dev server with the headers a browser sends for a navigation.
function navigate(path) {
  return new Promise((done, fail) => {
    const sent = request(
      { host: "127.0.0.1", port, path, headers: { "Sec-Fetch-Mode": "navigate", Accept: "text/html" } },
      (response) => {
        let body = "";
        response.setEncoding("utf8");
        response.on("data", (chunk) => (body += chunk));
        response.on("end", () => done({ status: response.statusCode, type: response.headers["content-type"] ?? "", body }));
      },
    );
    sent.once("error", fail);
    sent.end();
  });
}

async function post(room, body) {
  const response = await fetch(`http://127.0.0.1:${port}/api/rooms/${room}/messages`, { method: "POST", body });
  assert.equal(response.status, 200);
  return response.json();
}

describe("a project whose objects keep SQL tables and whose page is a single-page application", () => {
  let roomId;

  flow("starts the project's dev server", async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await steps.openProject(page, spine.pageUrl, project.dir, project.name);
    port = await freePort();
    await spine.serve.call("set_project_extra_args", { projectPath: project.dir, extraArgs: `--port ${port}` });
    await steps.startManaged(page);
    await page.getByText("Server Running").waitFor({ timeout: START_TIMEOUT_MS });
    await page.getByRole("button", { name: "Close", exact: true }).last().click();
  });

  flow("answers a room link with the page's index and keeps the inspection API the wrapper's", async () => {
    const index = readFileSync(join(project.dir, "public", "index.html"), "utf8");
    const room = await navigate("/some-room");
    assert.equal(room.status, 200, room.body);
    assert.equal(room.body, index);

    // The project sends only /api/ to the worker first; the wrapper's route
    // joins that list, so its guard answers (no secret here), not the page.
    const api = await navigate("/__tollbrook/health");
    assert.equal(api.status, 403, api.body.slice(0, 200));
    assert.match(api.body, /missing or wrong secret/);
  });

  flow("names the SQL tables of an object and says the export holds its key-value entries only", async (t) => {
    assert.deepEqual(
      (await post("lobby", "hello")).map((m) => m.body),
      ["hello"],
    );
    assert.deepEqual(
      (await post("lobby", "again")).map((m) => m.body),
      ["hello", "again"],
    );
    roomId = await (await fetch(`http://127.0.0.1:${port}/api/room-id?name=lobby`)).text();

    await page.getByRole("navigation").getByRole("link", { name: "Durable Objects" }).click();
    await page.getByTestId("do-instance").filter({ hasText: roomId }).click();
    const notice = page.getByTestId("do-sql-tables");
    await notice.getByText("SQL tables not shown").waitFor();
    await notice.locator("li").filter({ hasText: "messages" }).getByText("2 rows").waitFor();
    assert.equal(await notice.locator("li").count(), 1, "the runtime's own tables are not listed");
    await page.getByText("No key-value entries").waitFor();
    assert.equal(await page.getByText("Use this.state.storage in your DO to store data").count(), 0);
    await steps.dismissToasts(page);
    t.diagnostic(`screenshots: ${(await shootSizes(page, "durable-objects-sql-tables", { settleMs: 300 })).join(", ")}`);

    const exportPath = join(spine.work.path, "lobby-state.json");
    await page.getByRole("button", { name: "Export" }).click();
    await steps.answerPathPrompt(page, exportPath);
    await page
      .getByRole("status")
      .filter({ hasText: "State exported: key-value entries only, the SQL tables are not in the file" })
      .first()
      .waitFor({ timeout: START_TIMEOUT_MS });
    assert.deepEqual(JSON.parse(readFileSync(exportPath, "utf8")).entries, []);

    await page.getByRole("button", { name: "Import" }).click();
    const dialog = page.getByRole("dialog", { name: "Import State" });
    await dialog.getByText("The file holds key-value entries only").waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();

    // The messages are still there, read back through the worker.
    assert.deepEqual(
      (await (await fetch(`http://127.0.0.1:${port}/api/rooms/lobby/messages`)).json()).map((m) => m.body),
      ["hello", "again"],
    );
  });
});
