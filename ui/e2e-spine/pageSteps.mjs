// Steps the browser flows take on the page, shared by the flow files.
import { componentMissing } from "../../tests/e2e/harness.mjs";

export const START_TIMEOUT_MS = 120_000;

export async function answerPathPrompt(page, path) {
  const input = page.getByTestId("path-prompt-input");
  await input.waitFor();
  await input.fill(path);
  await page.getByRole("button", { name: "OK", exact: true }).click();
}

export async function startManaged(page) {
  await page.getByRole("button", { name: "Start Server" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Start Dev Server" });
  await dialog.getByRole("button", { name: "Start Server" }).click();
}

// Waits for the started modal, or for the failure the interface shows; a
// backend that cannot run servers says so, and the flow fails naming that.
export async function waitForStart(page, t) {
  const started = page.getByText("Server Running");
  const failed = page
    .getByRole("alert")
    .or(page.getByRole("status").filter({ hasText: "Failed to start" }))
    .or(page.getByText("Server Failed to Start"))
    .first();
  await started.or(failed).waitFor({ timeout: START_TIMEOUT_MS });
  if (await started.isVisible()) return true;
  const text = await failed.innerText();
  if (/not part of this build/.test(text ?? "")) {
    componentMissing(t, `the backend cannot start dev servers: ${text}`);
    return false;
  }
  throw new Error(`the dev server did not start: ${text}`);
}

export async function closeStartedModal(page) {
  const address = await page.getByRole("button", { name: /http:\/\/localhost:\d+/ }).textContent();
  await page.getByRole("button", { name: "Close", exact: true }).last().click();
  return Number(/:(\d+)/.exec(address ?? "")?.[1]);
}

export async function stopFromBar(page) {
  await page.getByRole("button", { name: "Stop", exact: true }).click();
  await page.getByRole("alertdialog", { name: "Stop Server?" }).getByRole("button", { name: "Stop Server" }).click();
  await page.getByTestId("server-status").filter({ hasText: "Stopped" }).waitFor({ timeout: 60_000 });
}

// Opens the project at `dir` from the welcome screen through the path prompt
// and waits for its tab.
export async function openProject(page, url, dir, name) {
  await page.goto(url);
  await page.getByText("Welcome to Tollbrook").waitFor();
  await page.getByRole("button", { name: "Open Project" }).click();
  await page.getByRole("dialog", { name: "Projects" }).getByRole("button", { name: "Open" }).click();
  await answerPathPrompt(page, dir);
  await page.getByRole("tab", { selected: true, name }).waitFor();
}


// Closes the toasts on screen, which would cover a view in a screenshot.
export async function dismissToasts(page) {
  // One at a time from the top: dismissing a toast renumbers the rest.
  const dismiss = page.getByRole("status").getByRole("button", { name: "Dismiss" });
  for (let tries = 0; tries < 20 && (await dismiss.count()) > 0; tries++) {
    await dismiss.first().click({ timeout: 2_000 }).catch(() => {});
  }
}
