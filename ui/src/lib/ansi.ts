// Turns terminal output into styled text runs. Only SGR (colour and style)
// sequences are interpreted; every other escape or control sequence is
// dropped, and the result is plain text for React to render as text nodes.

interface TextFlags {
  bold?: boolean;
  dim?: boolean;
  italic?: boolean;
  underline?: boolean;
  strike?: boolean;
}

export interface AnsiStyle extends TextFlags {
  fg?: string;
  bg?: string;
}

export interface AnsiRun {
  text: string;
  style: AnsiStyle;
}

// Colours are kept as palette indexes (0-15) or "#rrggbb" until rendering,
// so that the light and the background palettes can each pick their shade.
type Colour = number | string;

interface State extends TextFlags {
  fg?: Colour;
  bg?: Colour;
  inverse?: boolean;
}

// Text colours on the light output panel: dark shades, each at least 4.5:1
// against it; "white" becomes a mid grey so it stays visible.
export const LIGHT_PALETTE = [
  "#111827", "#991b1b", "#166534", "#854d0e", "#1e40af", "#86198f", "#155e75", "#4b5563",
  "#4b5563", "#b91c1c", "#15803d", "#a16207", "#1d4ed8", "#a21caf", "#0e7490", "#4b5563",
] as const;

// Used once a run has a background of its own (wrangler's "[ERROR]" badge is
// bright white on red): the usual terminal shades.
export const BADGE_PALETTE = [
  "#000000", "#b91c1c", "#15803d", "#e5e510", "#1d4ed8", "#a21caf", "#0e7490", "#e5e5e5",
  "#666666", "#dc2626", "#23d18b", "#f5f543", "#3b8eea", "#d670d6", "#29b8db", "#ffffff",
] as const;

const DEFAULT_FG = "#111827";
const DEFAULT_BG = "#f9fafb";

const ESC = "\u001b";
const CSI_8BIT = "\u009b";

function hex(n: number): string {
  return n.toString(16).padStart(2, "0");
}

function rgb(r: number, g: number, b: number): string {
  return `#${hex(r)}${hex(g)}${hex(b)}`;
}

function colour256(n: number): Colour | undefined {
  if (!Number.isInteger(n) || n < 0 || n > 255) return undefined;
  if (n < 16) return n;
  if (n >= 232) {
    const level = 8 + (n - 232) * 10;
    return rgb(level, level, level);
  }
  const i = n - 16;
  const steps = [0, 95, 135, 175, 215, 255];
  const step = (k: number) => steps[k] ?? 0;
  return rgb(step(Math.floor(i / 36)), step(Math.floor(i / 6) % 6), step(i % 6));
}

// Reads an extended colour (38/48 ;5;n or ;2;r;g;b) starting after the 38/48;
// returns the colour and how many parameters it used.
function extendedColour(params: number[], at: number): [Colour | undefined, number] {
  const kind = params[at];
  if (kind === 5) return [colour256(params[at + 1] ?? -1), 2];
  if (kind === 2) {
    const [r = -1, g = -1, b = -1] = params.slice(at + 1, at + 4);
    const ok = [r, g, b].every((v) => Number.isInteger(v) && v >= 0 && v <= 255);
    return [ok ? rgb(r, g, b) : undefined, 4];
  }
  return [undefined, params.length - at];
}

function applySgr(state: State, raw: string): State {
  const next: State = { ...state };
  const params = raw === "" ? [0] : raw.split(/[;:]/).map((p) => (p === "" ? 0 : Number(p)));
  for (let i = 0; i < params.length; i++) {
    const p = params[i] ?? 0;
    if (p === 0) {
      for (const key of Object.keys(next) as Array<keyof State>) delete next[key];
    } else if (p === 1) next.bold = true;
    else if (p === 2) next.dim = true;
    else if (p === 3) next.italic = true;
    else if (p === 4) next.underline = true;
    else if (p === 7) next.inverse = true;
    else if (p === 9) next.strike = true;
    else if (p === 22) {
      delete next.bold;
      delete next.dim;
    } else if (p === 23) delete next.italic;
    else if (p === 24) delete next.underline;
    else if (p === 27) delete next.inverse;
    else if (p === 29) delete next.strike;
    else if (p >= 30 && p <= 37) next.fg = p - 30;
    else if (p === 39) delete next.fg;
    else if (p >= 40 && p <= 47) next.bg = p - 40;
    else if (p === 49) delete next.bg;
    else if (p >= 90 && p <= 97) next.fg = p - 90 + 8;
    else if (p >= 100 && p <= 107) next.bg = p - 100 + 8;
    else if (p === 38 || p === 48) {
      const [colour, used] = extendedColour(params, i + 1);
      if (colour !== undefined) next[p === 38 ? "fg" : "bg"] = colour;
      i += used;
    }
  }
  return next;
}

function resolve(colour: Colour | undefined, palette: readonly string[]): string | undefined {
  if (colour === undefined) return undefined;
  return typeof colour === "number" ? palette[colour] : colour;
}

function toStyle(state: State): AnsiStyle {
  const palette = state.bg !== undefined || state.inverse ? BADGE_PALETTE : LIGHT_PALETTE;
  let fg = resolve(state.fg, palette);
  let bg = resolve(state.bg, BADGE_PALETTE);
  if (state.inverse) {
    [fg, bg] = [bg ?? DEFAULT_BG, fg ?? DEFAULT_FG];
  }
  const style: AnsiStyle = {};
  if (fg) style.fg = fg;
  if (bg) style.bg = bg;
  for (const flag of ["bold", "dim", "italic", "underline", "strike"] as const) {
    if (state[flag]) style[flag] = true;
  }
  return style;
}

function sameStyle(a: AnsiStyle, b: AnsiStyle): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]) as Set<keyof AnsiStyle>;
  for (const key of keys) if (a[key] !== b[key]) return false;
  return true;
}

// Index just past a string-terminated sequence (OSC, DCS, ...): ends at BEL
// or ESC \; an unterminated one swallows the rest.
function skipToTerminator(text: string, from: number): number {
  for (let i = from; i < text.length; i++) {
    if (text.charAt(i) === "\u0007") return i + 1;
    if (text.charAt(i) === ESC && text.charAt(i + 1) === "\\") return i + 2;
  }
  return text.length;
}

// Index just past a CSI sequence whose parameters start at `from`, and the
// sequence's parameter text and final byte.
function readCsi(text: string, from: number): { end: number; params: string; final: string } {
  let i = from;
  while (i < text.length && /[0-?]/.test(text.charAt(i))) i++;
  const params = text.slice(from, i);
  while (i < text.length && /[ -/]/.test(text.charAt(i))) i++;
  const final = i < text.length && /[@-~]/.test(text.charAt(i)) ? text.charAt(i) : "";
  return { end: final ? i + 1 : i, params, final };
}

function isDroppedControl(code: number): boolean {
  return (code < 0x20 && code !== 0x09 && code !== 0x0a) || (code >= 0x7f && code <= 0x9f);
}

export function parseAnsi(text: string): AnsiRun[] {
  const runs: AnsiRun[] = [];
  let state: State = {};
  let buffer = "";
  // Where the current line starts in `runs`, for carriage returns.
  let lineStart = 0;

  const flush = () => {
    if (buffer === "") return;
    const style = toStyle(state);
    const last = runs[runs.length - 1];
    if (runs.length > lineStart && last && sameStyle(last.style, style)) last.text += buffer;
    else runs.push({ text: buffer, style });
    buffer = "";
  };

  let i = 0;
  while (i < text.length) {
    const ch = text.charAt(i);
    if (ch === ESC || ch === CSI_8BIT) {
      flush();
      if (ch === CSI_8BIT || text.charAt(i + 1) === "[") {
        const { end, params, final } = readCsi(text, ch === CSI_8BIT ? i + 1 : i + 2);
        if (final === "m") state = applySgr(state, params);
        i = end;
      } else if ("]P_^".includes(text.charAt(i + 1)) && i + 1 < text.length) {
        i = skipToTerminator(text, i + 2);
      } else {
        // Two-byte escapes (ESC 7, ESC =, ...), with an intermediate for ESC ( B.
        i += /[ -/]/.test(text.charAt(i + 1)) ? 3 : 2;
      }
      continue;
    }
    if (ch === "\r") {
      if (text.charAt(i + 1) === "\n" || i + 1 === text.length) {
        i++;
        continue;
      }
      // A bare carriage return rewrites the line, as a terminal would.
      buffer = "";
      runs.length = lineStart;
      i++;
      continue;
    }
    if (ch === "\n") {
      buffer += ch;
      flush();
      lineStart = runs.length;
      i++;
      continue;
    }
    if (!isDroppedControl(ch.charCodeAt(0))) buffer += ch;
    i++;
  }
  flush();
  return runs;
}

// The output as plain text, every escape and control sequence removed.
export function stripAnsi(text: string): string {
  return parseAnsi(text)
    .map((run) => run.text)
    .join("");
}
