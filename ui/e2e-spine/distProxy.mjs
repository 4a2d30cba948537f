// Serves a freshly built ui/dist in front of a running backend and forwards
// the bridge to it, so the flows can try a page that is not embedded yet.
import { createServer, request } from "node:http";
import { serveFile } from "./staticFiles.mjs";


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
    serveFile(distDir, url.pathname, res);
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
