import { act, createElement as h } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../DropdownMenu";
import { layerPlacement } from "../floating";
import { listPlacement } from "../Select";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const size = { width: 900, height: 600 };
const anchor = { top: 100, bottom: 130, left: 500, right: 580, width: 80 };

describe("layerPlacement", () => {
  it.each([
    ["bottom", "end", { top: 134, maxHeight: 458, right: 320 }],
    ["bottom", "start", { top: 134, maxHeight: 458, left: 500 }],
    ["bottom", "center", { top: 134, maxHeight: 458, left: 540, transform: "translateX(-50%)" }],
    ["top", "start", { bottom: 504, maxHeight: 88, left: 500 }],
  ] as const)("%s, %s", (side, align, expected) => {
    expect(layerPlacement(anchor, side, align, size)).toEqual(expected);
  });

  it("gives a select list at least 128 px and the trigger's left edge near the right border", () => {
    const narrow = { top: 10, bottom: 40, left: 850, right: 890, width: 40 };
    expect(listPlacement(narrow, size)).toMatchObject({ top: 44, left: 850, width: 128 });
  });

  it("leaves no negative room for a trigger below the window", () => {
    expect(layerPlacement({ ...anchor, top: 700, bottom: 730 }, "bottom", "end", size).maxHeight).toBe(0);
  });
});

describe("DropdownMenu", () => {
  let host: HTMLDivElement | null = null;
  afterEach(() => {
    host?.remove();
    host = null;
  });

  it("draws its items on the page's own layer, outside a clipping card, and closes after an item", () => {
    const picked = vi.fn();
    host = document.createElement("div");
    host.style.overflow = "hidden";
    document.body.append(host);
    act(() =>
      createRoot(host as HTMLDivElement).render(
        h(DropdownMenu, {
          children: [
            h(DropdownMenuTrigger, { key: "t", children: "Open" }),
            h(DropdownMenuContent, { key: "c", children: h(DropdownMenuItem, { onClick: picked, children: "First" }) }),
          ],
        }),
      ),
    );
    act(() => (host?.querySelector("button") as HTMLButtonElement).click());
    const menu = document.querySelector('[role="menu"]');
    expect(host.contains(menu)).toBe(false);
    expect(menu?.parentElement?.parentElement).toBe(document.body);
    expect(menu?.parentElement?.className).toContain("fixed");
    act(() => (document.querySelector('[role="menuitem"]') as HTMLButtonElement).click());
    expect(picked).toHaveBeenCalledOnce();
    expect(document.querySelector('[role="menu"]')).toBeNull();
  });
});
