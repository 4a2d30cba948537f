// Serves a freshly built ui/dist in front of a running backend and forwards
// the bridge to it, so the flows can try a page that is not embedded yet.
import { existsSync, readFileSync } from "node:fs";
import { createServer, request } from "node:http";
import { extname, join, normalize } from "node:path";

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".woff2": "font/woff2", ".woff": "font/woff" };

export function serveDistBefore(backendUrl, distDir) {
  const backend = new URL(backendUrl);
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname.startsWith("/ipc/")) {
      const headers = { ...req.headers, host: backend.host };
      if (headers.origin) headers.origin = backend.origin;
      delete headers.referer;
      const forward = request(
        { host: backend.hostname, port: backend.port, method: req.method, path: req.url, headers },
        (answer) => {
          res.writeHead(answer.statusCode ?? 502, answer.headers);
          answer.pipe(res);
        },
      );
      forward.on("error", () => res.destroy());
      req.pipe(forward);
      return;
    }
    const file = normalize(join(distDir, url.pathname === "/" ? "index.html" : url.pathname));
    if (!file.startsWith(distDir) || !existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  return new Promise((ready) => {
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      ready({
        url: `http://127.0.0.1:${port}/${backend.search}`,
        stop: () => new Promise((done) => server.close(() => done())),
      });
    });
  });
}
