import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:net";
import { join } from "node:path";
import { launchBrowser, startServe, tempDir } from "../harness.mjs";

test("browser mode serves the page and answers its commands", async (t) => {
  const work = tempDir("tollbrook-e2e-");
  let app;
  let browser;
  // After hooks run in the order they are added; the folder goes last.
  t.after(async () => {
    await browser?.close();
    await app?.stop();
    work.remove();
  });
  app = await startServe(join(work.path, "home"));
  browser = await launchBrowser(join(work.path, "profile"));
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });

  await page.goto(app.url);
  // The welcome screen lists the recent projects, so a backend command answered.
  await page.getByText("Welcome to Tollbrook").waitFor({ timeout: 15000 });
  assert.equal(await page.title(), "Tollbrook");
  const version = await page.evaluate(async () => {
    const token = sessionStorage.getItem("tollbrook-token") ?? "";
    const response = await fetch("/ipc/plugin%3Aapp%7Cversion", {
      method: "POST",
      headers: { "X-Tollbrook-Token": token, "Content-Type": "application/json" },
      body: "{}",
    });
    return response.json();
  });
  assert.equal(version, "0.5.8");
  // The token left the address bar but stays usable for this tab.
  assert.ok(!page.url().includes("token="), page.url());

  assert.deepEqual(problems, []);
  const unknown = await page.evaluate(async () => {
    const token = sessionStorage.getItem("tollbrook-token") ?? "";
    const response = await fetch("/ipc/no_such_command", {
      method: "POST",
      headers: { "X-Tollbrook-Token": token, "Content-Type": "application/json" },
      body: "{}",
    });
    return { status: response.status, body: await response.json() };
  });
  assert.deepEqual(unknown, { status: 400, body: "command no_such_command not found" });

  problems.length = 0; // the refused call above is logged by the browser

  // After a reload the token comes from session storage.
  await page.reload();
  await page.getByText("Welcome to Tollbrook").waitFor({ timeout: 15000 });
  assert.deepEqual(problems, []);
});

test("a second --serve on a taken port ends with a message naming the port", async (t) => {
  const work = tempDir("tollbrook-e2e-");
  let first;
  t.after(async () => {
    await first?.stop();
    work.remove();
  });
  first = await startServe(join(work.path, "home-1"));
  const port = Number(new URL(first.url).port);
  await assert.rejects(startServe(join(work.path, "home-2"), { port }), (error) => {
    assert.match(error.message, /^exited 1:/);
    assert.ok(error.message.includes(`port ${port} is already in use`), error.message);
    return true;
  });
  // The first one still answers.
  assert.equal(await first.call("plugin:app|version"), "0.5.8");
});

// A browser may resolve localhost to ::1 first and send the token there.
test("a --serve whose port another process holds on [::1] ends with the same message", async (t) => {
  const work = tempDir("tollbrook-e2e-");
  const other = createServer();
  t.after(() => {
    other.close();
    work.remove();
  });
  await new Promise((listening, fail) => {
    other.once("error", fail);
    other.listen({ port: 0, host: "::1", ipv6Only: true }, listening);
  });
  const { port } = other.address();
  await assert.rejects(startServe(join(work.path, "home"), { port }), (error) => {
    assert.match(error.message, /^exited 1:/);
    assert.ok(error.message.includes(`[::1]:${port}: port ${port} is already in use`), error.message);
    return true;
  });
});
