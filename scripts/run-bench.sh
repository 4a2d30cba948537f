#!/usr/bin/env bash
# Prints the benchmark figures; nothing here passes or fails on speed.
set -euo pipefail
cd "$(dirname "$0")/.."
for bench in build/bench_*; do
  [[ -x "$bench" ]] || continue
  echo "== $bench"
  "$bench" --benchmark_min_time=0.2
done
