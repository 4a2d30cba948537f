const storageKey = "tollbrook-token";

// The launch URL carries ?token=...; keep it for this tab's session and take
// it out of the address bar so it does not end up in history or screenshots.
export function takeToken(win: Window = window): string {
  const url = new URL(win.location.href);
  const fromUrl = url.searchParams.get("token");
  if (fromUrl) {
    win.sessionStorage.setItem(storageKey, fromUrl);
    url.searchParams.delete("token");
    win.history.replaceState(win.history.state, "", url.pathname + url.search + url.hash);
    return fromUrl;
  }
  return win.sessionStorage.getItem(storageKey) ?? "";
}
