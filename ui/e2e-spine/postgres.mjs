// A real PostgreSQL server for the flows, as tests/support/postgres_server.hpp
// starts one: initdb into a temporary folder, a free loopback port, password
// authentication, and the server stopped at the end. As root it runs as the
// "postgres" user (or "nobody"), since the server refuses root.
import { spawn, spawnSync } from "node:child_process";
import { connect, createServer } from "node:net";
import { chownSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort, waitFor } from "../../tests/e2e/harness.mjs";

export const PG_USER = "tollbrook";
// Characters that break naive masking; the flows check it is never shown.
export const PG_PASSWORD = "Fl0w:p@ss/w#rd";
const encoded = encodeURIComponent(PG_PASSWORD);

function binDir() {
  const root = "/usr/lib/postgresql";
  if (!existsSync(root)) return null;
  const versions = readdirSync(root).filter((v) => existsSync(join(root, v, "bin", "postgres"))).sort();
  return versions.length ? join(root, versions.at(-1), "bin") : null;
}

function userIds() {
  if (process.getuid?.() !== 0) return null;
  for (const name of ["postgres", "nobody"]) {
    const entry = readFileSync("/etc/passwd", "utf8").split("\n").find((l) => l.startsWith(`${name}:`));
    if (entry) {
      const [, , uid, gid] = entry.split(":");
      return { uid: Number(uid), gid: Number(gid) };
    }
  }
  return null;
}

// `settings` are extra `-c name=value` server settings; `log()` answers what
// the server has printed so far.
export async function startPostgres({ settings = [] } = {}) {
  const bin = binDir();
  if (!bin) throw new Error("no PostgreSQL server binaries under /usr/lib/postgresql");
  const dir = mkdtempSync(join(tmpdir(), "tollbrook-flow-pg-"));
  const ids = userIds();
  const prefix = ids ? ["/usr/bin/setpriv", `--reuid=${ids.uid}`, `--regid=${ids.gid}`, "--clear-groups", "--"] : [];
  if (ids) chownSync(dir, ids.uid, ids.gid);
  writeFileSync(join(dir, "pw"), `${PG_PASSWORD}\n`);
  if (ids) chownSync(join(dir, "pw"), ids.uid, ids.gid);
  const run = (argv) => spawnSync(argv[0], argv.slice(1), { encoding: "utf8" });
  const init = run([...prefix, join(bin, "initdb"), "-D", join(dir, "data"), "-U", PG_USER,
    `--pwfile=${join(dir, "pw")}`, "-A", "scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"]);
  if (init.status !== 0) throw new Error(`initdb failed: ${init.stderr}`);
  const port = await freePort();
  const argv = [...prefix, join(bin, "postgres"), "-D", join(dir, "data"), "-p", String(port), "-k", dir,
    "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", ...settings.flatMap((s) => ["-c", s])];
  const server = spawn(argv[0], argv.slice(1), { stdio: ["ignore", "pipe", "pipe"], detached: true });
  let log = "";
  server.stdout.on("data", (c) => (log += c));
  server.stderr.on("data", (c) => (log += c));
  await waitFor(() => log.includes("ready to accept connections") || server.exitCode !== null, 30_000, "PostgreSQL");
  if (server.exitCode !== null) throw new Error(`PostgreSQL did not come up: ${log}`);
  const psql = (sql) => {
    const r = spawnSync(join(bin, "psql"), ["-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", String(port),
      "-U", PG_USER, "-d", "postgres", "-c", sql], { env: { ...process.env, PGPASSWORD: PG_PASSWORD }, encoding: "utf8" });
    if (r.status !== 0) throw new Error(`psql failed: ${r.stderr}`);
  };
  return {
    port,
    url: `postgres://${PG_USER}:${encoded}@127.0.0.1:${port}/postgres`,
    wrongUrl: `postgres://${PG_USER}:not-the-password@127.0.0.1:${port}/postgres`,
    psql,
    log: () => log,
    stop: async () => {
      try {
        process.kill(-server.pid, "SIGTERM");
      } catch {
        // already gone
      }
      await waitFor(() => server.exitCode !== null || server.signalCode !== null, 15_000, "PostgreSQL to stop").catch(
        () => process.kill(-server.pid, "SIGKILL"),
      );
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A loopback door to the server that holds every new connection back for
// `delayMs` before forwarding it, so that a connect lasts long enough to be
// seen and acted on. The database behind it is the real one.
export async function slowDoor(server, delayMs) {
  const sockets = new Set();
  const door = createServer((client) => {
    client.pause();
    sockets.add(client);
    client.on("error", () => {});
    setTimeout(() => {
      const upstream = connect(server.port, "127.0.0.1");
      sockets.add(upstream);
      upstream.on("error", () => client.destroy());
      client.on("close", () => upstream.destroy());
      upstream.on("close", () => client.destroy());
      client.pipe(upstream);
      upstream.pipe(client);
      client.resume();
    }, delayMs);
  });
  const port = await freePort();
  await new Promise((done) => door.listen(port, "127.0.0.1", done));
  return {
    url: server.url.replace(`:${server.port}/`, `:${port}/`),
    close: () => {
      for (const socket of sockets) socket.destroy();
      return new Promise((done) => door.close(() => done()));
    },
  };
}
