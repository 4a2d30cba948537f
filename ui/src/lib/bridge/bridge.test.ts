import { describe, expect, it, vi } from "vitest";
import { withBrowserFallbacks } from "./browserFallbacks";
import type { PathPromptRequest } from "./pathPrompt";
import { createHttpTransport } from "./http";
import { readShellInfo } from "./shellInfo";
import { parseBridgeEvent } from "./sinks";
import type { Transport } from "./types";

const caps = { nativeDialogs: false, window: false };

describe("http transport", () => {
  it("posts the command with the token and resolves or rejects with the JSON body", async () => {
    const fetchFn = vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
      expect(String(url)).toBe("/ipc/plugin%3Aapp%7Cversion");
      expect((init?.headers as Record<string, string>)["X-Tollbrook-Token"]).toBe("t0k");
      expect(init?.body).toBe('{"a":1}');
      return new Response('"0.5.8"', { status: 200 });
    });
    const transport = createHttpTransport({ token: "t0k", capabilities: caps, fetchFn });
    await expect(transport.invoke("plugin:app|version", { a: 1 })).resolves.toBe("0.5.8");

    const failing = createHttpTransport({
      token: "t0k",
      capabilities: caps,
      fetchFn: async () => new Response('"Wrangler not running"', { status: 400 }),
    });
    await expect(failing.invoke("kv_list", {})).rejects.toBe("Wrangler not running");
  });

  it("opens one event stream and hands events to every subscriber", () => {
    const sources: { url: string; onmessage: ((e: MessageEvent<string>) => void) | null }[] = [];
    const transport = createHttpTransport({
      token: "a b",
      capabilities: caps,
      fetchFn: vi.fn(),
      eventSourceFactory: (url) => {
        const source = { url, onmessage: null };
        sources.push(source);
        return source as unknown as EventSource;
      },
    });
    const seen: string[] = [];
    transport.subscribe((m) => seen.push(`1:${m.event}`));
    const stop = transport.subscribe((m) => seen.push(`2:${m.event}`));
    expect(sources).toHaveLength(1);
    expect(sources[0]?.url).toBe("/ipc/events?token=a%20b");
    sources[0]?.onmessage?.({ data: '{"event":"x","payload":1}' } as MessageEvent<string>);
    stop();
    sources[0]?.onmessage?.({ data: '{"event":"y","payload":2}' } as MessageEvent<string>);
    sources[0]?.onmessage?.({ data: "not json" } as MessageEvent<string>);
    expect(seen).toEqual(["1:x", "2:x", "1:y"]);
  });
});

describe("browser fallbacks", () => {
  const never = vi.fn(async () => false);
  // The backend's answer: a path, or the question when it names an existing file.
  const recording = (home: string | null = null, existing: string[] = []) => {
    const calls: [string, Record<string, unknown>][] = [];
    const transport: Transport = {
      kind: "http",
      capabilities: caps,
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        if (cmd === "plugin:path|resolve_directory") return home;
        const path = args.promptedPath ?? null;
        if (cmd === "plugin:dialog|save" && typeof path === "string" && existing.includes(path) && args.overwrite !== true) {
          return { exists: path };
        }
        return path;
      },
      subscribe: () => () => {},
    };
    return { calls, transport };
  };

  it("asks in the page for dialog paths and sends the answer along", async () => {
    const { calls, transport } = recording();
    const prompt = vi.fn(async () => "/home/me/project");
    const wrapped = withBrowserFallbacks(transport, prompt, never);
    await expect(
      wrapped.invoke("plugin:dialog|open", { options: { directory: true, title: "Pick" } }),
    ).resolves.toBe("/home/me/project");
    expect(prompt).toHaveBeenCalledWith(expect.objectContaining({ title: "Pick", multiline: false }));
    expect(calls[0]?.[1]).toMatchObject({ promptedPath: "/home/me/project" });
  });

  it("returns null without a backend call when the prompt is cancelled", async () => {
    const { calls, transport } = recording();
    const wrapped = withBrowserFallbacks(transport, async () => null, never);
    await expect(wrapped.invoke("plugin:dialog|save", {})).resolves.toBeNull();
    expect(calls).toHaveLength(0);
  });

  it("splits several paths for a multiple-file open", async () => {
    const { calls, transport } = recording();
    const wrapped = withBrowserFallbacks(transport, async () => "/a\n\n /b ", never);
    await wrapped.invoke("plugin:dialog|open", { options: { multiple: true } });
    expect(calls[0]?.[1].promptedPath).toEqual(["/a", "/b"]);
  });

  it("reads a leading ~ as the home folder", async () => {
    const { calls, transport } = recording("/home/me/");
    const answers = ["~/code//my-worker/", "~", "/srv/~x", "~other/x"];
    const wrapped = withBrowserFallbacks(transport, async () => answers.shift() ?? null, never);
    await expect(wrapped.invoke("plugin:dialog|open", {})).resolves.toBe("/home/me/code//my-worker/");
    await expect(wrapped.invoke("plugin:dialog|open", {})).resolves.toBe("/home/me");
    await expect(wrapped.invoke("plugin:dialog|open", {})).resolves.toBe("/srv/~x");
    await expect(wrapped.invoke("plugin:dialog|open", {})).resolves.toBe("~other/x");
    expect(calls.filter(([cmd]) => cmd === "plugin:path|resolve_directory")).toHaveLength(2);
  });

  it("asks before a save replaces a file; no goes back to the path, yes sends the consent", async () => {
    const { calls, transport } = recording("/home/me", ["/home/me/out/taken.txt"]);
    const typed = ["~/out/taken.txt", "/home/me/out/taken.txt"];
    const prompt = vi.fn(async (_request: PathPromptRequest) => typed.shift() ?? null);
    const answers = [false, true];
    const confirm = vi.fn(async () => answers.shift() ?? false);
    const wrapped = withBrowserFallbacks(transport, prompt, confirm);
    await expect(wrapped.invoke("plugin:dialog|save", { options: { defaultPath: "taken.txt" } })).resolves.toBe(
      "/home/me/out/taken.txt",
    );
    expect(prompt.mock.calls.map(([request]) => request.initial)).toEqual(["taken.txt", "~/out/taken.txt"]);
    expect(confirm).toHaveBeenCalledWith({
      title: "Replace file?",
      message: 'A file named "taken.txt" already exists in /home/me/out. Replacing it will overwrite its contents.',
      confirmLabel: "Replace",
    });
    const saves = calls.filter(([cmd]) => cmd === "plugin:dialog|save").map(([, args]) => args.overwrite ?? false);
    expect(saves).toEqual([false, false, true]);
  });

  it("saves to a new path without asking, and a cancel after a no gives null", async () => {
    const { transport } = recording(null, ["/srv/a.txt"]);
    const typed = ["/srv/b.txt", "/srv/a.txt"];
    const confirm = vi.fn(async () => false);
    const wrapped = withBrowserFallbacks(transport, async () => typed.shift() ?? null, confirm);
    await expect(wrapped.invoke("plugin:dialog|save", {})).resolves.toBe("/srv/b.txt");
    expect(confirm).not.toHaveBeenCalled();
    await expect(wrapped.invoke("plugin:dialog|save", {})).resolves.toBeNull();
    expect(confirm).toHaveBeenCalledTimes(1);
  });

  it("sets the document title after the backend accepts it", async () => {
    const { transport } = recording();
    await withBrowserFallbacks(transport, async () => null, never).invoke("plugin:window|set_title", {
      title: "Tollbrook - demo",
    });
    expect(document.title).toBe("Tollbrook - demo");
  });
});

describe("shell info and events", () => {
  it("reads the transport the shell wrote into the page, defaulting to browser mode", () => {
    const doc = document.implementation.createHTMLDocument();
    expect(readShellInfo(doc).transport).toBe("http");
    const meta = doc.createElement("meta");
    meta.name = "tollbrook-shell";
    meta.content = '{"transport":"native","capabilities":{"nativeDialogs":true,"window":true}}';
    doc.head.append(meta);
    expect(readShellInfo(doc)).toEqual({
      transport: "native",
      capabilities: { nativeDialogs: true, window: true },
    });
  });

  it("accepts only well-formed backend events", () => {
    expect(parseBridgeEvent('{"event":"a","payload":{"x":1}}')).toEqual({ event: "a", payload: { x: 1 } });
    expect(parseBridgeEvent('{"event":"a"}')).toEqual({ event: "a", payload: null });
    expect(parseBridgeEvent('{"payload":1}')).toBeNull();
    expect(parseBridgeEvent("[]")).toBeNull();
  });
});
