import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../ToastProvider";
import { useToast } from "../toastContext";
import type { ToastApi } from "../toastContext";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let api: ToastApi;
let root: Root;
let host: HTMLDivElement;

function Capture() {
  api = useToast();
  return null;
}

const shown = () => [...document.querySelectorAll('[role="status"]')].map((el) => el.textContent);

beforeEach(() => {
  vi.useFakeTimers();
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(createElement(ToastProvider, null, createElement(Capture))));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

describe("toasts", () => {
  it("leave 4,000 ms after each was shown", () => {
    act(() => api.showToast("success", "first"));
    act(() => vi.advanceTimersByTime(1000));
    act(() => api.showToast("error", "second"));
    expect(shown()).toEqual(["first", "second"]);
    act(() => vi.advanceTimersByTime(3000));
    expect(shown()).toEqual(["second"]);
    act(() => vi.advanceTimersByTime(1000));
    expect(shown()).toEqual([]);
  });

  it("dismissing one leaves the other's timer running", () => {
    act(() => api.showToast("success", "a"));
    act(() => api.showToast("success", "b"));
    const first = document.querySelector<HTMLButtonElement>('[aria-label="Dismiss"]');
    act(() => first?.click());
    expect(shown()).toEqual(["b"]);
    act(() => vi.advanceTimersByTime(4000));
    expect(shown()).toEqual([]);
  });

  it("cuts a huge message at 4 KiB with a marker", () => {
    act(() => api.showToast("error", "x".repeat(100_000)));
    expect(shown()).toEqual(["x".repeat(4096) + "\n\u2026 truncated"]);
  });

  it("shows an empty message too", () => {
    act(() => api.showToast("error", ""));
    expect(shown()).toEqual([""]);
  });

  it("refuses use outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const orphan = createRoot(document.createElement("div"));
    expect(() => act(() => orphan.render(createElement(Capture)))).toThrow(
      "useToast must be used within a ToastProvider",
    );
  });
});
