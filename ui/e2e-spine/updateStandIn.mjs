// A local stand-in for the update endpoint: an HTTPS server with a
// certificate made here by the openssl tool, serving a manifest and a package
// signed minisign-style (prehashed Ed25519) with a key made here.
import { execFileSync } from "node:child_process";
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer } from "node:https";
import { join } from "node:path";

export function makeCertificate(dir) {
  const cert = join(dir, "stand-in-cert.pem");
  const key = join(dir, "stand-in-key.pem");
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert,
  ], { stdio: "ignore" });
  return { cert, key };
}

export function makeSigningKey() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const keyId = randomBytes(8);
  const keyFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from("Ed"), keyId, raw]).toString("base64")}\n`;
  return {
    // Base64 of the key file, as the build setting holds it.
    setting: Buffer.from(keyFile).toString("base64"),
    sign(data) {
      const digest = createHash("blake2b512").update(data).digest();
      const signature = sign(null, digest, privateKey);
      const trusted = "timestamp:0\tfile:tollbrook";
      const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
      const line = Buffer.concat([Buffer.from("ED"), keyId, signature]).toString("base64");
      return `untrusted comment: signature from the test key\n${line}\ntrusted comment: ${trusted}\n${global.toString("base64")}\n`;
    },
  };
}

export const platformKey = process.arch === "arm64" ? "linux-aarch64" : "linux-x86_64";

// Serves /update.json for `version` and /package; `tamper()` makes /package
// serve other bytes under the same signature.
export async function startStandIn(dir, { version, signingKey }) {
  const tls = makeCertificate(dir);
  const signed = Buffer.from(`tollbrook ${version} package ${randomBytes(16).toString("hex")}\n`);
  let served = signed;
  const signature = signingKey.sign(signed);
  const server = createServer({ cert: readFileSync(tls.cert), key: readFileSync(tls.key) }, (req, res) => {
    const { port } = server.address();
    if (req.url === "/update.json") {
      const manifest = {
        version,
        notes: "stand-in release",
        pub_date: "2026-01-01T00:00:00Z",
        platforms: { [platformKey]: { url: `https://127.0.0.1:${port}/package`, signature } },
      };
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify(manifest));
    } else if (req.url === "/package") {
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": served.length });
      res.end(served);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  return {
    endpoint: `https://127.0.0.1:${server.address().port}/update.json`,
    caFile: tls.cert,
    tamper: () => {
      served = Buffer.from(signed);
      served[0] ^= 0xff;
    },
    stop: () => new Promise((done) => server.close(() => done())),
  };
}
