import { describe, expect, it } from "vitest";
import { hideShellMarkers } from "./shellMarker";

const marker = () => new KeyboardEvent("keydown", { key: "Unidentified", keyCode: 0, bubbles: true, cancelable: true });

describe("hideShellMarkers", () => {
  it("keeps the marker from every control, and leaves its default alone", () => {
    hideShellMarkers(window);
    const input = document.createElement("input");
    document.body.append(input);
    const seen: string[] = [];
    input.addEventListener("keydown", (e) => seen.push(e.key));
    window.addEventListener("keydown", (e) => seen.push(`window ${e.key}`), true);

    const sent = marker();
    input.dispatchEvent(sent);
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "a", keyCode: 65, bubbles: true }));
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Shift", keyCode: 16, bubbles: true }));

    expect(seen).toEqual(["window a", "a", "window Shift", "Shift"]);
    expect(sent.defaultPrevented).toBe(false);
    input.remove();
  });
});
