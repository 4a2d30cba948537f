// Serves the built page on a free loopback port and hands the bridge's
// requests (under /ipc/) to whoever stands behind it.
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".woff2": "font/woff2", ".woff": "font/woff" };

function serveFile(distDir, pathname, res) {
  const file = normalize(join(distDir, pathname === "/" ? "index.html" : pathname));
  if (!file.startsWith(distDir) || !existsSync(file)) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
  res.end(readFileSync(file));
}

// Resolves with the origin it listens on and a close that waits for it.
export function servePage(distDir, bridge) {
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname.startsWith("/ipc/")) bridge(req, res, url);
    else serveFile(distDir, url.pathname, res);
  });
  return new Promise((ready, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () =>
      ready({
        origin: `http://127.0.0.1:${server.address().port}`,
        close: () => new Promise((done) => server.close(() => done())),
      }),
    );
  });
}
