// Serves a freshly built ui/dist in front of a running backend and forwards
// the bridge to it, so the flows can try a page that is not embedded yet.
import { request } from "node:http";
import { servePage } from "./staticFiles.mjs";

export async function serveDistBefore(backendUrl, distDir) {
  const backend = new URL(backendUrl);
  const page = await servePage(distDir, (req, res) => {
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
  });
  return { url: `${page.origin}/${backend.search}`, stop: page.close };
}
