// In the native window, with the pointer moved and clicked through X: the
// hover labels of Templates, History and Project Settings show on hover and
// step aside once their button has opened its menu or dialog, and none of
// these buttons carries a title, which the window would draw as a tooltip of
// its own above everything.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { waitFor } from "../harness.mjs";
import { xdotool } from "./nativeWindow.mjs";
import { elementCenter, openView, startSqlSession, typeAndRun } from "./nativePage.mjs";

let session;
let page;

before(async () => {
  session = await startSqlSession("tollbrook-native-tooltips-");
  page = session.page;
});

after(() => session?.stop());

// How the label of that text looks now: null when there is none.
const labelState = (text) =>
  page.evaluate(`(() => {
    const label = [...document.querySelectorAll("[role=tooltip]")].find((e) => e.textContent.trim() === ${JSON.stringify(text)});
    if (!label) return null;
    const style = getComputedStyle(label);
    return style.visibility === "visible" && style.opacity === "1" ? "shown" : "hidden";
  })()`);

const pointAt = ({ x, y }) => xdotool(session.display, ["mousemove", "--window", session.window, String(x), String(y)]);
const click = () => xdotool(session.display, ["click", "1"]);
const press = (key) => xdotool(session.display, ["key", key]);

describe("hover labels in the native window", () => {
  test("Templates, History and Project Settings", async () => {
    await openView(page, "D1 Databases");
    // One run, so History has an entry and is enabled.
    await typeAndRun(session, "SELECT 4 AS id; -- X");
    await waitFor(() => page.evaluate(`document.body.innerText.includes("1 rows")`), 30000, "the run's one row");

    const cases = [
      { label: "Templates", selector: "[data-testid=sql-editor-header] button", text: "Templates", opened: "[role=menu]" },
      { label: "History", selector: "[data-testid=sql-editor-header] button", text: "History", opened: "[role=menu]" },
      { label: "Project Settings", selector: "button[aria-label='Project Settings']", text: "", opened: "[role=dialog]" },
    ];
    for (const c of cases) {
      const title = await page.evaluate(`(() => {
        const e = [...document.querySelectorAll(${JSON.stringify(c.selector)})].find((b) => b.offsetParent !== null && b.textContent.trim().startsWith(${JSON.stringify(c.text)}));
        return e ? e.getAttribute("title") : "missing";
      })()`);
      assert.equal(title, null, `${c.label} has a title of its own`);
      pointAt(await elementCenter(page, c.selector, c.text));
      await waitFor(async () => (await labelState(c.label)) === "shown", 10000, `the ${c.label} label on hover`);
      click();
      await waitFor(() => page.evaluate(`document.querySelector(${JSON.stringify(c.opened)}) !== null`), 10000, `what ${c.label} opens`);
      assert.equal(await labelState(c.label), "hidden", `the ${c.label} label stays over what its button opened`);
      press("Escape");
      await waitFor(() => page.evaluate(`document.querySelector(${JSON.stringify(c.opened)}) === null`), 10000, `${c.label}'s ${c.opened} closed`);
      pointAt({ x: 5, y: 400 });
    }
  });
});
