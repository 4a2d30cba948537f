// Answers a request for a file of the built page.
import { existsSync, readFileSync } from "node:fs";
import { extname, join, normalize } from "node:path";

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".woff2": "font/woff2", ".woff": "font/woff" };

export function serveFile(distDir, pathname, res) {
  const file = normalize(join(distDir, pathname === "/" ? "index.html" : pathname));
  if (!file.startsWith(distDir) || !existsSync(file)) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
  res.end(readFileSync(file));
}
