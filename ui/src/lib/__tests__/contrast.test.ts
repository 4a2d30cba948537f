// Text contrast of the theme's colour pairs, measured as WCAG 2 defines it,
// from the colours the build really uses (Tailwind's palette and ours).
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { LIGHT_PALETTE } from "../ansi";

const require = createRequire(import.meta.url);
const tailwindTheme = readFileSync(join(require.resolve("tailwindcss/package.json"), "..", "theme.css"), "utf8");
const ourTheme = readFileSync(join(__dirname, "..", "..", "index.css"), "utf8");

function themeColours(css: string): Map<string, string> {
  const colours = new Map<string, string>();
  for (const match of css.matchAll(/--color-([a-z]+(?:-[a-z0-9]+)*):\s*([^;]+);/g)) {
    colours.set(match[1] ?? "", (match[2] ?? "").trim());
  }
  return colours;
}

const palette = new Map([...themeColours(tailwindTheme), ...themeColours(ourTheme)]);

type Rgb = [number, number, number];

function oklchToSrgb(l: number, c: number, hueDegrees: number): Rgb {
  const h = (hueDegrees * Math.PI) / 180;
  const a = c * Math.cos(h);
  const b = c * Math.sin(h);
  const l_ = (l + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m_ = (l - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s_ = (l - 0.0894841775 * a - 1.291485548 * b) ** 3;
  const linear: Rgb = [
    4.0767416621 * l_ - 3.3077115913 * m_ + 0.2309699292 * s_,
    -1.2684380046 * l_ + 2.6097574011 * m_ - 0.3413193965 * s_,
    -0.0041960863 * l_ - 0.7034186147 * m_ + 1.707614701 * s_,
  ];
  // Back to gamma-encoded sRGB, clipped to the gamut as the browser shows it.
  return linear.map((v) => {
    const x = Math.min(1, Math.max(0, v));
    return x <= 0.0031308 ? 12.92 * x : 1.055 * x ** (1 / 2.4) - 0.055;
  }) as Rgb;
}

function toRgb(name: string): Rgb {
  const value = name.startsWith("#") ? name : palette.get(name);
  if (!value) throw new Error(`no colour ${name} in the theme`);
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(value)?.[1];
  if (hex) {
    const full = hex.length === 3 ? [...hex].map((d) => d + d).join("") : hex;
    return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16) / 255) as Rgb;
  }
  const oklch = /^oklch\(([\d.]+)%\s+([\d.]+)\s+([\d.]+)\)$/.exec(value);
  if (oklch) return oklchToSrgb(Number(oklch[1]) / 100, Number(oklch[2]), Number(oklch[3]));
  throw new Error(`cannot read colour ${name}: ${value}`);
}

function luminance([r, g, b]: Rgb): number {
  const lin = (v: number) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function contrast(fg: string, bg: string): number {
  const [a, b] = [luminance(toRgb(fg)), luminance(toRgb(bg))];
  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
}

const NORMAL = 4.5;
const LARGE = 3;

describe("colour reading", () => {
  it("matches known contrasts", () => {
    expect(contrast("#000000", "#ffffff")).toBeCloseTo(21, 5);
    expect(contrast("#777777", "#ffffff")).toBeCloseTo(4.48, 2);
    // Tailwind's gray-400 on gray-50 was the old section label.
    expect(contrast("gray-400", "gray-50")).toBeCloseTo(2.49, 1);
  });
});

describe("theme text pairs meet WCAG AA", () => {
  it.each<[string, string, string, number]>([
    ["sidebar section label", "gray-500", "gray-50", NORMAL],
    ["sidebar entry", "gray-600", "gray-50", NORMAL],
    ["active sidebar entry and binding", "coral-dark", "coral-light", NORMAL],
    ["primary button and coral badge", "white", "coral-dark", NORMAL],
    ["primary button hovered", "white", "coral-darker", NORMAL],
    ["start server button", "white", "green-700", NORMAL],
    ["start server button hovered", "white", "green-800", NORMAL],
    ["destructive button", "white", "red-600", NORMAL],
    ["confirm button", "white", "lavender-dark", NORMAL],
    ["link button and config-missing status", "coral-dark", "white", NORMAL],
    ["info badge", "lavender-darker", "lavender-light", NORMAL],
    ["success badge", "green-800", "green-100", NORMAL],
    ["warning badge", "amber-700", "amber-100", NORMAL],
    ["stat card, coral", "coral-dark", "coral-light", NORMAL],
    ["stat card, green", "green-700", "green-50", NORMAL],
    ["stat card, lavender", "lavender-darker", "lavender-light", NORMAL],
    ["inactive tab", "gray-600", "gray-100", NORMAL],
    ["secondary text", "gray-500", "white", NORMAL],
    ["server address", "lavender-dark", "white", NORMAL],
    ["running status", "green-700", "white", NORMAL],
    ["starting status", "amber-700", "white", NORMAL],
    ["output: info line", "lavender-dark", "gray-50", NORMAL],
    ["output: warn line", "amber-700", "gray-50", NORMAL],
    ["output: error line", "red-600", "gray-50", NORMAL],
    ["output: time and debug line", "gray-500", "gray-50", NORMAL],
    ["start error box", "red-700", "red-50", NORMAL],
    ["configuration reading error", "amber-900", "amber-50", NORMAL],
    ["stat card count", "coral-dark", "coral-light", LARGE],
  ])("%s: %s on %s", (_where, fg, bg, minimum) => {
    expect(contrast(fg, bg)).toBeGreaterThanOrEqual(minimum);
  });

  it.each(LIGHT_PALETTE.map((colour, index) => [index, colour]))(
    "console colour %i (%s) on the output panel",
    (_index, colour) => {
      expect(contrast(colour, "gray-50")).toBeGreaterThanOrEqual(NORMAL);
    },
  );
});
