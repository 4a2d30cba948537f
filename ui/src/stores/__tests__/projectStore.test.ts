import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ProjectInfo, WranglerStatus } from "../../lib/types";

const commands = vi.hoisted(() => ({
  addProject: vi.fn<(path: string) => Promise<ProjectInfo>>(),
  watchProjectConfig: vi.fn<(path: string) => Promise<null>>(),
}));
vi.mock("../../lib/commands", () => commands);

import { normalizeProject } from "../normalize";
import { useProjectStore } from "../projectStore";

const project = (id: string, path = `/p/${id}`) =>
  normalizeProject({ id, name: id, path, bindings: { d1Databases: [{ binding: "DB" }] } });

const running: WranglerStatus = {
  running: true, port: 8787, pid: 1, ready: false, external: false,
  mode: "managed", error: null, ip: null, local_protocol: null,
};

const store = () => useProjectStore.getState();
const stored = () => JSON.parse(localStorage.getItem("tollbrook-projects") ?? "null");

beforeEach(() => {
  localStorage.clear();
  commands.watchProjectConfig.mockReset().mockResolvedValue(null);
  commands.addProject.mockReset();
  useProjectStore.setState({
    projects: [], openTabs: [], activeProjectId: null, pendingCloseTabId: null,
    wranglerStatuses: {}, serverStartedPort: null, configErrors: {},
  });
});

describe("persistence", () => {
  it("stores projects without bindings and leaves home tabs out", () => {
    store().setProjects([project("a"), project("b")]);
    store().openTab("a");
    store().openTab("b");
    store().openHomeTab();
    const doc = stored();
    expect(doc.version).toBe(0);
    expect(doc.state).toEqual({
      projects: [
        { id: "a", name: "a", path: "/p/a", lastOpened: expect.any(String), configMissing: false },
        { id: "b", name: "b", path: "/p/b", lastOpened: expect.any(String), configMissing: false },
      ],
      activeProjectId: "b",
      openTabs: ["a", "b"],
    });
  });

  it("stores null and no tabs with only home tabs open", () => {
    store().openHomeTab();
    expect(stored().state).toMatchObject({ activeProjectId: null, openTabs: [] });
  });

  it("restores tabs and gives restored projects empty bindings", async () => {
    localStorage.setItem("tollbrook-projects", JSON.stringify({
      version: 0,
      state: { projects: [{ id: "a", name: "a", path: "/p/a", lastOpened: "x" }], activeProjectId: "a", openTabs: ["a"] },
    }));
    await useProjectStore.persist.rehydrate();
    expect(store().openTabs).toEqual(["a"]);
    expect(store().projects[0]?.bindings.d1Databases).toEqual([]);
  });

  it("ignores a document of another version", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.setItem("tollbrook-projects", JSON.stringify({
      version: 1, state: { openTabs: ["a"], activeProjectId: "a", projects: [] },
    }));
    await useProjectStore.persist.rehydrate();
    expect(store().openTabs).toEqual([]);
  });
});

describe("tabs", () => {
  it("opens a tab once and asks to watch the project", () => {
    store().setProjects([project("a")]);
    store().openTab("a");
    store().openTab("a");
    expect(store().openTabs).toEqual(["a"]);
    expect(commands.watchProjectConfig).toHaveBeenCalledWith("/p/a");
  });

  it.each<[string, WranglerStatus | undefined, string[], string | null]>([
    ["stopped project closes", undefined, [], "a"],
    ["starting project asks first", running, ["a"], "a"],
  ])("%s", (_, status, tabs, pending) => {
    store().setProjects([project("a")]);
    store().openTab("a");
    if (status) store().updateWranglerStatus("/p/a", status);
    store().requestCloseTab("a");
    expect(store().openTabs).toEqual(tabs);
    expect(store().pendingCloseTabId).toBe(tabs.length ? pending : null);
  });

  it("ignores a close request for an unknown project", () => {
    useProjectStore.setState({ openTabs: ["ghost"], activeProjectId: "ghost" });
    store().requestCloseTab("ghost");
    expect(store().openTabs).toEqual(["ghost"]);
  });

  it("reports no active project while a home tab is active", () => {
    store().setProjects([project("a")]);
    store().openTab("a");
    store().openHomeTab();
    expect(store().getActiveProject()).toBeNull();
  });
});

describe("projects are identified by path", () => {
  it("moves a re-added project to the front without duplicates", () => {
    store().setProjects([project("a"), project("b")]);
    store().addProject(project("b"));
    expect(store().projects.map((p) => p.id)).toEqual(["b", "a"]);
  });

  it("follows a new id for an open folder", () => {
    store().setProjects([project("a", "/same")]);
    store().openTab("a");
    store().addProject(project("a2", "/same"));
    expect(store().projects.map((p) => p.id)).toEqual(["a2"]);
    expect(store().openTabs).toEqual(["a2"]);
    expect(store().activeProjectId).toBe("a2");
  });

  it("refreshes the active project under the backend's id", async () => {
    store().setProjects([project("a", "/same")]);
    store().openTab("a");
    commands.addProject.mockResolvedValue({
      id: "fresh", name: "renamed", path: "/same", config_missing: false,
      bindings: { d1Databases: [{ binding: "DB", database_name: "main" }] },
    });
    expect(await store().refreshActiveProject()).toEqual({ ok: true });
    const active = store().getActiveProject();
    expect(active).toMatchObject({ id: "fresh", name: "renamed", configMissing: false });
    expect(active?.bindings.d1Databases[0]?.databaseName).toBe("main");
    expect(store().openTabs).toEqual(["fresh"]);
  });

  it("keeps the entry and reports the text when the refresh fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    store().setProjects([project("a")]);
    store().openTab("a");
    commands.addProject.mockRejectedValue("Failed to parse wrangler.toml: bad");
    expect(await store().refreshActiveProject()).toEqual({ ok: false, error: "Failed to parse wrangler.toml: bad" });
    expect(store().getActiveProject()?.id).toBe("a");
  });

  it("keeps a failed refresh's reading error until the file reads again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    store().setProjects([project("a")]);
    store().openTab("a");
    commands.addProject.mockRejectedValue("Failed to parse wrangler.toml:\nline 2, column 7");
    await store().refreshActiveProject();
    expect(store().configErrors).toEqual({ "/p/a": "Failed to parse wrangler.toml:\nline 2, column 7" });
    commands.addProject.mockResolvedValue({ id: "a", name: "a", path: "/p/a", config_missing: false, bindings: {} });
    await store().refreshActiveProject();
    expect(store().configErrors).toEqual({});
  });

  it("follows ids from the recent list at start", () => {
    useProjectStore.setState({ projects: [project("old", "/x")], openTabs: ["old"], activeProjectId: "old" });
    store().setProjects([project("new", "/x")]);
    expect(store().openTabs).toEqual(["new"]);
    expect(store().activeProjectId).toBe("new");
  });
});
