#!/usr/bin/env bash
# Prints the benchmark figures; nothing here passes or fails on speed.
set -euo pipefail
cd "$(dirname "$0")/.."
# The round-trip benchmark starts the pinned wrangler.
export PATH="$PWD/tests/e2e/node_modules/.bin:$PATH" WRANGLER_SEND_METRICS=false
for bench in build/bench_*; do
  [[ -x "$bench" ]] || continue
  echo "== $bench"
  "$bench" --benchmark_min_time=0.2
done
echo "== bench/shell_bridge.mjs"
node bench/shell_bridge.mjs
echo "== bench/bridge_vs_explorer.mjs"
node bench/bridge_vs_explorer.mjs
echo "== bench/kv_first_page.mjs"
node bench/kv_first_page.mjs
echo "== bench/kv_load_more.mjs"
node bench/kv_load_more.mjs
echo "== bench/sql_results.mjs"
node bench/sql_results.mjs
echo "== bench/native_keys.mjs"
node bench/native_keys.mjs
echo "== bench/native_click.mjs"
node bench/native_click.mjs
echo "== bench/v8_decoder_vs_node.mjs"
node bench/v8_decoder_vs_node.mjs build
echo "== bench/snapshot_vs_cp.sh"
bench/snapshot_vs_cp.sh build
echo "== bench/slow_bodies.mjs"
node bench/slow_bodies.mjs
echo "== bench/never_reading.mjs"
node bench/never_reading.mjs
echo "== bench/cr_heads.mjs"
node bench/cr_heads.mjs
