// What the KV view benches share: the real backend in browser mode with a
// `wrangler dev` whose namespace "KV" holds 10,000 keys, and the project open
// in Debian's chromium.
import { join } from "node:path";
import { freePort } from "../tests/e2e/harness.mjs";
import { launchBrowser, makeProject, startBackend } from "../ui/e2e-spine/harness.mjs";
import { openProject } from "../ui/e2e-spine/pageSteps.mjs";

export const KEYS = 10_000;
export const KV_ID = "project-kv";
export const keyName = (i) => `key-${String(i).padStart(5, "0")}`;

// Answers { call, dev, context, ours, project, stop }, or throws naming the
// part that is missing. `stop` ends everything started here.
export async function startKvBench(prefix) {
  const spine = await startBackend(prefix);
  if (spine.missing) {
    spine.work?.remove();
    await spine.serve?.stop();
    throw new Error(spine.missing);
  }
  const project = makeProject(spine.work.path);
  const call = (name, args = {}) => spine.serve.call(name, { projectPath: project.dir, ...args });
  let context;
  const stop = async () => {
    await call("stop_wrangler").catch(() => {});
    await context?.close().catch(() => {});
    await spine.proxy?.stop();
    await spine.serve.stop();
    spine.work.remove();
  };
  try {
    const port = await freePort();
    await call("start_wrangler", { extraArgs: `--port ${port}` });
    let next = 0;
    await Promise.all(
      Array.from({ length: 16 }, async () => {
        for (let i = next++; i < KEYS; i = next++) {
          await call("kv_put", { namespace: "KV", key: keyName(i), value: `value of key ${i}` });
        }
      }),
    );
    context = await launchBrowser(join(spine.work.path, "profile"));
    const ours = context.pages()[0] ?? (await context.newPage());
    await openProject(ours, spine.pageUrl, project.dir, project.name);
    return { call, dev: `http://127.0.0.1:${port}`, context, ours, project, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

// Runs `body` with a started bench and stops it after; a failure is printed
// and sets the exit code.
export async function runKvBench(prefix, body) {
  let bench;
  try {
    bench = await startKvBench(prefix);
    await body(bench);
  } catch (error) {
    console.error(error);
    process.exitCode = 1;
  } finally {
    await bench?.stop();
  }
}
