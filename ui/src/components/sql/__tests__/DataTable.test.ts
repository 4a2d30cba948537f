import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DataTable } from "../DataTable";
import type { DataTableProps } from "../DataTable";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement | null = null;
afterEach(() => {
  host?.remove();
  host = null;
});

function render(props: DataTableProps) {
  host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(createElement(DataTable, props)));
  return { rerender: (next: DataTableProps) => act(() => root.render(createElement(DataTable, next))) };
}

const click = (el: Element | null | undefined) => act(() => (el as HTMLElement).click());
const byText = (text: string) =>
  [...document.querySelectorAll("button, th")].find((el) => el.textContent?.trim().startsWith(text));
const rowBoxes = () => [...document.querySelectorAll('[aria-label="Select row"]')];
const firstCells = () => [...document.querySelectorAll("tbody tr")].map((tr) => tr.children[1]?.textContent);

const schema = [
  { name: "id", type: "INTEGER", nullable: false, primaryKey: true },
  { name: "name", type: "TEXT", nullable: true, primaryKey: false },
];
const data = { columns: ["id", "name"], rows: [[1, "b"], [2, "a"], [3, "c"]] };

describe("DataTable selection", () => {
  it("shows the empty message in one full-width row for a result without rows", () => {
    render({ data: { columns: ["id", "name"], rows: [] }, emptyMessage: "No rows in table" });
    const cells = [...document.querySelectorAll("tbody td")];
    expect(cells.map((td) => [td.textContent, td.getAttribute("colspan")])).toEqual([["No rows in table", "3"]]);
  });

  it("deletes the rows the user picked even after a re-sort, after confirming the count", async () => {
    const onBulkDelete = vi.fn(async () => {});
    render({ data, columnSchema: schema, onBulkDelete });
    click(rowBoxes()[0]); // id 1
    click(byText("name")); // sort by name: a(2), b(1), c(3)
    expect(firstCells()).toEqual(["2", "1", "3"]);
    const checked = rowBoxes().map((b) => b.getAttribute("aria-checked"));
    expect(checked).toEqual(["false", "true", "false"]);
    click(byText("Delete"));
    expect(document.body.textContent).toContain("Delete 1 row?");
    await act(async () => {
      (document.querySelector('[role="alertdialog"] button:last-child') as HTMLElement).click();
    });
    expect(onBulkDelete).toHaveBeenCalledWith("id", [1]);
  });

  it("lets no row be ticked whose key does not name it exactly", async () => {
    const onBulkDelete = vi.fn(async () => {});
    const risky = { columns: ["id", "name"], rows: [[null, "n1"], [null, "n2"], [9007199254740992, "big"], [4, "four"]] };
    render({ data: risky, columnSchema: schema, onBulkDelete });
    expect(rowBoxes().map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true, true, false]);
    click(rowBoxes()[0]);
    expect(document.body.textContent).not.toContain("selected");
    click(document.querySelector('[aria-label="Select page"]'));
    expect(document.body.textContent).toContain("1 selected");
    click(byText("Delete"));
    expect(document.body.textContent).toContain("Delete 1 row?");
    await act(async () => {
      (document.querySelector('[role="alertdialog"] button:last-child') as HTMLElement).click();
    });
    expect(onBulkDelete).toHaveBeenCalledWith("id", [4]);
  });

  it("offers no delete for a key of several columns", () => {
    const composite = schema.map((c) => ({ ...c, primaryKey: true }));
    render({ data, columnSchema: composite, onBulkDelete: vi.fn() });
    click(rowBoxes()[0]);
    expect(byText("Delete")).toBeUndefined();
  });

  it("clears the selection on new data and shows No rows for an empty search", () => {
    const view = render({ data, columnSchema: schema });
    click(rowBoxes()[1]);
    expect(document.body.textContent).toContain("1 selected");
    view.rerender({ data: { ...data }, columnSchema: schema });
    expect(document.body.textContent).not.toContain("selected");
    const input = document.querySelector('input[placeholder="Search all columns..."]') as HTMLInputElement;
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
      setter?.call(input, "zzz");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    // The header stays; no body row stands in for the rows that did not match.
    expect(document.querySelectorAll("thead tr").length).toBe(1);
    expect(document.querySelectorAll("tbody tr").length).toBe(0);
    expect(document.querySelector('[data-testid="page-range"]')?.textContent).toBe("No rows");
    expect(document.querySelector('[data-testid="page-number"]')?.textContent).toBe("1 / 1");
  });
});
