import { describe, expect, it } from "vitest";
import { useUiStore } from "../uiStore";

describe("useUiStore", () => {
  it("stores only the sidebar state under tollbrook-ui", () => {
    useUiStore.getState().setSidebarCollapsed(false);
    useUiStore.getState().toggleSidebar();
    expect(JSON.parse(localStorage.getItem("tollbrook-ui") ?? "null")).toEqual({
      state: { sidebarCollapsed: true },
      version: 0,
    });
  });
});
