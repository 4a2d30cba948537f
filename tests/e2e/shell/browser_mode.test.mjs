import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { componentMissing, launchBrowser, startServe, tempDir, waitFor } from "../harness.mjs";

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

// Another local user who binds the port in a restart's gap would get the
// page's next call, token and all.
const bindSpinner = `
const net = require("node:net");
const [port, ms] = process.argv.slice(1).map(Number);
const end = Date.now() + ms;
let tries = 0;
let got = 0;
console.log("spinning");
(function attempt() {
  if (Date.now() > end) return console.log(JSON.stringify({ tries, got }));
  tries += 1;
  const server = net.createServer();
  server.once("error", () => setImmediate(attempt));
  server.listen({ port, host: "127.0.0.1" }, () => {
    got += 1;
    server.close(() => setImmediate(attempt));
  });
})();
`;

test("a restart keeps the port: another user spinning on bind never gets it", async (t) => {
  if (process.getuid() !== 0 || !existsSync("/usr/bin/setpriv")) {
    return componentMissing(t, "needs root and setpriv to run a second user");
  }
  const work = tempDir("tollbrook-e2e-");
  let app;
  let spinner;
  t.after(async () => {
    spinner?.kill("SIGKILL");
    await app?.stop();
    work.remove();
  });
  app = await startServe(join(work.path, "home"));
  const { port } = new URL(app.url);
  let spun = "";
  spinner = spawn(
    "/usr/bin/setpriv",
    ["--reuid=65534", "--regid=65534", "--clear-groups", process.execPath, "-e", bindSpinner, port, "6000"],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  spinner.stdout.on("data", (chunk) => (spun += chunk));
  const spinnerDone = new Promise((done) => spinner.once("exit", done));
  await waitFor(() => spun.includes("spinning"), 10000, "the other user's spinner");

  assert.equal(await app.call("plugin:process|restart"), null);
  const launches = () => app.output().split(app.url).length - 1;
  await waitFor(() => launches() >= 2, 30000, "the restarted run's launch line");
  // The same address and token reach the new run.
  assert.equal(await app.call("plugin:app|version"), "0.5.8");

  await spinnerDone;
  const { tries, got } = JSON.parse(spun.slice(spun.indexOf("{")));
  assert.ok(tries > 100, `the spinner tried ${tries} times`);
  assert.equal(got, 0, `the other user bound the port ${got} of ${tries} times`);
});
