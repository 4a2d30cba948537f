#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined sanitizers)
# and runs each for FUZZ_SECONDS on FUZZ_JOBS workers, starting from the seed
# corpus in fuzz/corpus/<name>/. New inputs and any crash land in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-8}
./scripts/install-deps.sh
./scripts/install-deps.sh clang libclang-rt-14-dev
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOLLBROOK_FUZZ=ON
cmake --build build-fuzz -j "$(nproc)"

status=0
for target in build-fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  work=build-fuzz/corpus/$name
  mkdir -p "$work" "build-fuzz/crashes/$name"
  max_len=4096
  [[ $name == config ]] && max_len=1048576
  echo "== $name: ${seconds}s on $jobs workers"
  "$target" "$work" "fuzz/corpus/$name" -max_total_time="$seconds" -max_len="$max_len" \
    -jobs="$jobs" -workers="$jobs" -artifact_prefix="build-fuzz/crashes/$name/" \
    -print_final_stats=1 >"build-fuzz/$name.log" 2>&1 || status=1
  grep -h "stat::number_of_executed_units" fuzz-*.log 2>/dev/null |
    awk -v n="$name" '{s+=$2} END {print n ": " s " runs"}'
  rm -f fuzz-*.log
  ls "build-fuzz/crashes/$name" | sed "s|^|  finding: build-fuzz/crashes/$name/|"
done
exit $status
