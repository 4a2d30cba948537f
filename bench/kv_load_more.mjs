// "Load More" in the KV view walked to the 10,000th key in Debian's chromium,
// beside the same pages fetched by plain bridge calls from the same page.
// Ours: the view shows the first page; from the first click on Load More
// until the 10,000th key is painted, clicking again as soon as the button is
// ready (the whole walk), and each click alone: from the click until the
// frame that paints the new last key (the slowest click of the walk, and the
// median click of the walk's first and last tenth).
// Plain calls: the same pages after the first one, each as the view asks for
// it (kv_list with the cursor, then kv_get for every listed key at once), by
// fetch to the bridge from inside the page; the whole walk and the slowest
// page (from the list call until its last value arrived).
// Rounds interleave the two; prints every round and the medians. Nothing
// here passes or fails.
// Run: node bench/kv_load_more.mjs   (after the build; uses build/tollbrook)
// BENCH_ROUNDS sets the rounds (default 5); BENCH_WALK_LIMIT_S stops a walk
// of ours that takes longer (default 600) and prints how far it got.
import { KEYS, keyName, runKvBench } from "./kv_bench.mjs";
import { median } from "./stats.mjs";

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const WALK_LIMIT_MS = Number(process.env.BENCH_WALK_LIMIT_S ?? 600) * 1000;

const ms = (value) => `${value.toFixed(0)} ms`;

// In the page: clicks Load More until `lastKey` is painted. Each wait looks
// only at the nodes a change added, so it costs the same however many rows
// are shown.
async function walkOurs({ lastKey, pageSize, limitMs }) {
  const name = (i) => `key-${String(i).padStart(5, "0")}`;
  // The button stays the same element across pages; looked up again only
  // if it went, since scanning every row's buttons grows with the rows.
  let found = null;
  const button = () => {
    if (!found?.isConnected) found = [...document.querySelectorAll("button")].find((b) => b.textContent?.includes("Load More"));
    return found && !found.disabled && found.textContent?.includes("Load More") ? found : null;
  };
  const ready = () =>
    new Promise((resolve) => {
      const look = () => (button() ? resolve(button()) : requestAnimationFrame(look));
      look();
    });
  const painted = (key) =>
    new Promise((resolve) => {
      const observer = new MutationObserver((records) => {
        for (const record of records) {
          for (const node of record.addedNodes) {
            if (!node.textContent?.includes(key)) continue;
            observer.disconnect();
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now())));
            return;
          }
        }
      });
      observer.observe(document.body, { childList: true, subtree: true });
    });
  const started = performance.now();
  const times = [];
  let shown = pageSize;
  while (shown - 1 < lastKey) {
    const next = await ready();
    if (performance.now() - started > limitMs) break;
    next.scrollIntoView({ block: "end" });
    const target = name(shown + pageSize - 1);
    const seen = painted(target);
    const clicked = performance.now();
    next.click();
    times.push((await seen) - clicked);
    shown += pageSize;
  }
  const sorted = [...times].sort((a, b) => a - b);
  const tenth = Math.max(1, Math.floor(times.length / 10));
  const typical = (part) => [...part].sort((a, b) => a - b)[Math.floor(part.length / 2)];
  return {
    walk: performance.now() - started,
    slowest: sorted.at(-1) ?? 0,
    clicks: times.length,
    first: typical(times.slice(0, tenth)),
    last: typical(times.slice(-tenth)),
    reached: Math.min(shown, lastKey + 1),
  };
}

// In the page: the same pages through the bridge's HTTP route, as the view's
// calls send them.
async function walkPlain({ projectPath, cursor: first, pages }) {
  const token = sessionStorage.getItem("tollbrook-token") ?? "";
  const ipc = async (command, args) => {
    const response = await fetch(`/ipc/${command}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tollbrook-Token": token },
      body: JSON.stringify(args),
    });
    const body = JSON.parse(await response.text());
    if (!response.ok) throw new Error(JSON.stringify(body));
    return body;
  };
  const started = performance.now();
  let slowest = 0;
  let cursor = first;
  for (let p = 0; p < pages; p += 1) {
    const at = performance.now();
    const page = await ipc("kv_list", { projectPath, namespace: "KV", cursor });
    await Promise.all(page.keys.map(({ name }) => ipc("kv_get", { projectPath, namespace: "KV", key: name })));
    cursor = page.cursor;
    slowest = Math.max(slowest, performance.now() - at);
  }
  return { walk: performance.now() - started, slowest };
}

await runKvBench("tollbrook-bench-kv-more-", async (bench) => {
  const { call, ours, project } = bench;
  const firstPage = await call("kv_list", { namespace: "KV" });
  const pageSize = firstPage.keys.length;
  const pages = Math.ceil(KEYS / pageSize) - 1;
  const nav = ours.getByRole("navigation");
  const openFresh = async () => {
    await nav.getByRole("link", { name: /^Dashboard/ }).click();
    await ours.getByTestId("kv-table").waitFor({ state: "detached" });
    await nav.getByRole("link", { name: /^Workers KV/ }).click();
    await ours.getByTestId("kv-table").getByText(keyName(pageSize - 1), { exact: true }).waitFor({ timeout: 60_000 });
    await ours.getByRole("button", { name: /Load More/ }).waitFor();
  };
  const oursOnce = async () => {
    await openFresh();
    return ours.evaluate(walkOurs, { lastKey: KEYS - 1, pageSize, limitMs: WALK_LIMIT_MS });
  };
  const plainOnce = () => ours.evaluate(walkPlain, { projectPath: project.dir, cursor: firstPage.cursor, pages });

  const rounds = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    const mine = await oursOnce();
    const plain = await plainOnce();
    rounds.push({ mine, plain });
    const reach = mine.reached < KEYS ? ` (stopped at key ${mine.reached} after ${mine.clicks} clicks)` : "";
    console.log(
      `round ${i + 1}: ours walk ${ms(mine.walk)}${reach}, slowest click ${ms(mine.slowest)}, median click of the first and last tenth ${ms(mine.first)} / ${ms(mine.last)}; plain calls walk ${ms(plain.walk)}, slowest page ${ms(plain.slowest)}`,
    );
  }
  const med = (pick) => median(rounds.map(pick));
  const [walk, slowest, plainWalk, plainSlowest] = [
    med((r) => r.mine.walk),
    med((r) => r.mine.slowest),
    med((r) => r.plain.walk),
    med((r) => r.plain.slowest),
  ];
  const stopped = rounds.filter((r) => r.mine.reached < KEYS).length;
  const note = stopped ? `; ${stopped} of our walks stopped at the time limit before key ${KEYS}` : "";
  console.log(
    `KV Load More to key ${KEYS} (${pages} clicks of ${pageSize} keys): ours ${ms(walk)}, slowest click ${ms(slowest)}; plain calls ${ms(plainWalk)}, slowest page ${ms(plainSlowest)}; ratio ${(walk / plainWalk).toFixed(2)} (medians of ${ROUNDS}${note})`,
  );
});
