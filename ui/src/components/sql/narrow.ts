// In a narrow pane the editor header's lesser buttons keep their icon (and
// their name for assistive technology), so Run keeps its place on the one
// header line; the narrowest panes drop the title, the dialect badge stays.
// Widths are the editor card's own (a container query), not the window's.
export const narrowHidden = "@max-[540px]:sr-only";
export const narrowShown = "hidden @max-[540px]:block";
export const narrowestHidden = "@max-[420px]:sr-only";
