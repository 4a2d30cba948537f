// The KV view's first keys in Debian's chromium, beside the runtime's own
// explorer page for the same namespace on the same dev server, with 10,000
// keys stored. Both pages list one page of keys and read each listed value
// before they show it. Prints medians and the ratio; nothing here passes or
// fails.
// Both sides are timed inside their own page, from a click on a link in
// their own sidebar to the first frame painted after an element
// whose own text is "key-00000" appeared (a requestAnimationFrame after the
// DOM change, then a task, so the frame with the key has been drawn).
// Ours: the click on "Workers KV" in the sidebar, coming from the dashboard
// (the KV view's code is loaded already; its listing is not cached). The
// explorer: the click on the namespace in its own sidebar, which loads the
// namespace page anew, so its clock starts at the navigation that click
// began (the new document's time origin) and runs through that page's load
// to its first key; ours starts at the click event itself (a capturing
// click listener's performance.now()). Also printed, not in the ratio: the
// explorer from the start of loading its namespace page by address. The
// ratio is ours to the explorer's click.
// Run: node bench/kv_first_page.mjs   (after the build; uses build/tollbrook)
// BENCH_ROUNDS sets the interleaved rounds (default 30).
import { KEYS, KV_ID, keyName, runKvBench } from "./kv_bench.mjs";
import { median } from "./stats.mjs";

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 30);
const FIRST_KEY = keyName(0);

const ms = (value) => `${value.toFixed(1)} ms`;

// In the page: resolves with performance.now() at the first frame painted
// after an element whose own text is `key` appeared.
function watchForKey(key) {
  const shown = () => {
    const walker = document.evaluate(`//*[text()=${JSON.stringify(key)}]`, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE);
    return walker.singleNodeValue !== null;
  };
  return new Promise((resolve) => {
    const painted = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now())));
    if (document.documentElement && shown()) return painted();
    const observer = new MutationObserver(() => {
      if (!shown()) return;
      observer.disconnect();
      painted();
    });
    observer.observe(document, { childList: true, subtree: true, characterData: true });
  });
}

await runKvBench("tollbrook-bench-kv-", async (bench) => {
  const { context, dev, ours } = bench;
  const nav = ours.getByRole("navigation");
  const kvLink = nav.getByRole("link", { name: /^Workers KV/ });
  const homeLink = nav.getByRole("link", { name: /^Dashboard/ });

  const explorer = await context.newPage();
  await explorer.addInitScript(`window.__firstKey = (${watchForKey})(${JSON.stringify(FIRST_KEY)});`);
  const explorerUrl = `${dev}/cdn-cgi/explorer/kv/${KV_ID}`;

  // Arms the watch for the first key and a clock started by the next click
  // on the page, clicks `link` as a user does, and answers the time between.
  const clickToKey = async (page, link) => {
    await page.evaluate(
      ([watch, key]) => {
        // biome-ignore lint: the function text comes from this file.
        window.__shown = new Function(`return (${watch})`)()(key);
        document.addEventListener("click", () => (window.__clicked = performance.now()), { capture: true, once: true });
      },
      [watchForKey.toString(), FIRST_KEY],
    );
    await link.click();
    // A link that loads a new document is timed from that load's start,
    // which the click began.
    return page.evaluate(() => (window.__shown ? window.__shown.then((at) => at - window.__clicked) : window.__firstKey));
  };
  const oursOnce = async () => {
    await homeLink.click();
    await ours.getByTestId("kv-table").waitFor({ state: "detached" });
    return clickToKey(ours, kvLink);
  };
  const explorerLoad = async () => {
    await explorer.goto(explorerUrl, { waitUntil: "commit" });
    return explorer.evaluate(() => window.__firstKey);
  };
  const explorerClick = async () => {
    await explorer.goto(`${dev}/cdn-cgi/explorer/`);
    const link = explorer.locator(`a[href$="/kv/${KV_ID}"]`).first();
    await link.waitFor();
    return clickToKey(explorer, link);
  };

  // Warm both pages' code and caches.
  for (let i = 0; i < 3; i += 1) {
    await oursOnce();
    await explorerClick();
    await explorerLoad();
  }
  await kvLink.waitFor();

  const times = { ours: [], click: [], load: [] };
  for (let i = 0; i < ROUNDS; i += 1) {
    times.ours.push(await oursOnce());
    times.click.push(await explorerClick());
    times.load.push(await explorerLoad());
  }
  const [oursMs, clickMs, loadMs] = [times.ours, times.click, times.load].map(median);
  console.log(
    `KV view first keys, ${KEYS} keys: ours ${ms(oursMs)}, explorer ${ms(clickMs)} (its page loaded: ${ms(loadMs)}), ratio ${(oursMs / clickMs).toFixed(2)} (target <= 1.2; medians of ${ROUNDS})`,
  );
});
