import { useMemo, type CSSProperties } from "react";
import { parseAnsi, type AnsiStyle } from "../../lib/ansi";

export function ansiRunStyle(style: AnsiStyle): CSSProperties | undefined {
  const css: CSSProperties = {};
  if (style.fg) css.color = style.fg;
  if (style.bg) css.backgroundColor = style.bg;
  if (style.bold) css.fontWeight = 600;
  if (style.dim) css.opacity = 0.8;
  if (style.italic) css.fontStyle = "italic";
  const lines = [style.underline && "underline", style.strike && "line-through"].filter(Boolean);
  if (lines.length > 0) css.textDecoration = lines.join(" ");
  return Object.keys(css).length > 0 ? css : undefined;
}

// Terminal output with its colours; runs without a colour of their own take
// the surrounding text colour (the line's level colour).
export function AnsiText({ text }: { text: string }) {
  const runs = useMemo(() => parseAnsi(text), [text]);
  return (
    <>
      {runs.map((run, index) => (
        <span key={index} style={ansiRunStyle(run.style)}>
          {run.text}
        </span>
      ))}
    </>
  );
}
