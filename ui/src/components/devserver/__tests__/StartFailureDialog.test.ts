import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ConsoleLog } from "../../../lib/types";
import { StartFailureDialog } from "../StartFailureDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const E = "\u001b";
let root: Root;
let host: HTMLDivElement;

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function show(error: string, logs: ConsoleLog[] = []) {
  act(() =>
    root.render(
      createElement(StartFailureDialog, { isOpen: true, onClose: () => {}, error, logs, onRetry: () => {} }),
    ),
  );
  const shown = document.querySelector<HTMLElement>('[data-testid="start-error"]');
  if (!shown) throw new Error("no start error shown");
  return shown;
}

describe("the start-failure dialog", () => {
  it("shows wrangler's error lines with their colours, never the escape codes", () => {
    const shown = show(
      "Wrangler started but health check failed: Process exited during startup: Wrangler stopped unexpectedly\n" +
        `${E}[31m✘ ${E}[41;31m[${E}[41;97mERROR${E}[41;31m]${E}[0m ${E}[1mRunning custom build \`mytool\` failed.${E}[0m`,
    );
    expect(shown.textContent).toBe(
      "Wrangler started but health check failed: Process exited during startup: Wrangler stopped unexpectedly\n" +
        "✘ [ERROR] Running custom build `mytool` failed.",
    );
    expect(shown.textContent).not.toContain(E);
    const coloured = [...shown.querySelectorAll<HTMLElement>("span")].filter((span) => span.style.color !== "");
    expect(coloured.map((span) => span.textContent)).toContain("ERROR");
  });

  it("keeps a plain error's lines as they are", () => {
    const text = "Failed to start wrangler: ✘ [ERROR] Build failed with 1 error:\n  src/index.ts:3:7";
    const shown = show(text);
    expect(shown.textContent).toBe(text);
    expect(shown.querySelectorAll("span[style]").length).toBe(0);
  });
});
