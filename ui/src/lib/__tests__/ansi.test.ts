import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { AnsiText } from "../../components/ui/AnsiText";
import { BADGE_PALETTE, LIGHT_PALETTE, parseAnsi, stripAnsi, type AnsiRun } from "../ansi";

const E = "\u001b";

describe("parseAnsi", () => {
  it.each<[string, string, AnsiRun[]]>([
    ["plain text", "Ready on http://127.0.0.1:8787", [{ text: "Ready on http://127.0.0.1:8787", style: {} }]],
    [
      "foreground then reset",
      `${E}[33mwarn${E}[0m done`,
      [
        { text: "warn", style: { fg: LIGHT_PALETTE[3] } },
        { text: " done", style: {} },
      ],
    ],
    ["bright colour", `${E}[91mx`, [{ text: "x", style: { fg: LIGHT_PALETTE[9] } }]],
    ["empty SGR resets", `${E}[1ma${E}[mb`, [{ text: "a", style: { bold: true } }, { text: "b", style: {} }]],
    [
      "styles stack and end one by one",
      `${E}[1;3;4;9mx${E}[22;23my${E}[24;29mz`,
      [
        { text: "x", style: { bold: true, italic: true, underline: true, strike: true } },
        { text: "y", style: { underline: true, strike: true } },
        { text: "z", style: {} },
      ],
    ],
    ["256 colour cube", `${E}[38;5;196mr`, [{ text: "r", style: { fg: "#ff0000" } }]],
    ["256 grey ramp", `${E}[38;5;232mg`, [{ text: "g", style: { fg: "#080808" } }]],
    ["truecolour with colons", `${E}[38:2:1:2:3mt`, [{ text: "t", style: { fg: "#010203" } }]],
    ["out-of-range truecolour is ignored", `${E}[38;2;300;0;0mt`, [{ text: "t", style: {} }]],
    [
      "badge on a background uses terminal shades",
      `${E}[41;97mERROR${E}[0m`,
      [{ text: "ERROR", style: { fg: BADGE_PALETTE[15], bg: BADGE_PALETTE[1] } }],
    ],
    ["inverse without colours", `${E}[7mi`, [{ text: "i", style: { fg: "#f9fafb", bg: "#111827" } }]],
    ["default colour codes", `${E}[31;42mx${E}[39;49my`, [
      { text: "x", style: { fg: BADGE_PALETTE[1], bg: BADGE_PALETTE[2] } },
      { text: "y", style: {} },
    ]],
  ])("%s", (_name, input, expected) => {
    expect(parseAnsi(input)).toEqual(expected);
  });

  it("joins neighbouring runs of one style", () => {
    expect(parseAnsi(`${E}[31ma${E}[31mb${E}[2Kc`)).toEqual([{ text: "abc", style: { fg: LIGHT_PALETTE[1] } }]);
  });

  it("keeps a style across lines and a bare carriage return rewrites its line only", () => {
    expect(parseAnsi(`${E}[32mone\nspin 1\rspin 2\r\ntwo\r`)).toEqual([
      { text: "one\n", style: { fg: LIGHT_PALETTE[2] } },
      { text: "spin 2\n", style: { fg: LIGHT_PALETTE[2] } },
      { text: "two", style: { fg: LIGHT_PALETTE[2] } },
    ]);
  });
});

describe("stripAnsi", () => {
  it.each<[string, string, string]>([
    ["cursor and erase sequences", `${E}[2K${E}[1Gline${E}[?25l`, "line"],
    ["hyperlinks keep their text", `${E}]8;;https://x.test${E}\\link${E}]8;;\u0007`, "link"],
    ["window title", `${E}]0;title\u0007after`, "after"],
    ["unterminated string sequence", `before${E}]0;never ends`, "before"],
    ["charset and keypad escapes", `${E}(B${E}=a${E}7`, "a"],
    ["8-bit CSI", "\u009b31mred", "red"],
    ["other controls, tabs and line feeds kept", "a\u0000\u0008\u007f\u0085b\tc\nd", "ab\tc\nd"],
    ["an escape at the very end", `text${E}`, "text"],
    ["a truncated CSI", `text${E}[31`, "text"],
    ["wrangler's warning badge", `${E}[33m▲ ${E}[43;33m[${E}[43;30mWARNING${E}[43;33m]${E}[0m ${E}[1mslow${E}[0m`, "▲ [WARNING] slow"],
  ])("%s", (_name, input, expected) => {
    expect(stripAnsi(input)).toBe(expected);
  });
});

describe("AnsiText", () => {
  it("renders colours as styles and markup as text", () => {
    const html = renderToStaticMarkup(
      createElement(AnsiText, { text: `${E}[31m<img src=x onerror=alert(1)>${E}[0m & <b>` }),
    );
    expect(html).toBe(
      `<span style="color:${LIGHT_PALETTE[1]}">&lt;img src=x onerror=alert(1)&gt;</span><span> &amp; &lt;b&gt;</span>`,
    );
  });

  it("maps every style to CSS", () => {
    const html = renderToStaticMarkup(createElement(AnsiText, { text: `${E}[1;2;3;4;9;44;30mx` }));
    expect(html).toBe(
      `<span style="color:${BADGE_PALETTE[0]};background-color:${BADGE_PALETTE[4]};font-weight:600;opacity:0.8;font-style:italic;text-decoration:underline line-through">x</span>`,
    );
  });
});
