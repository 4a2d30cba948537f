#!/usr/bin/env bash
# Snapshot create and restore of 200 MB of local state beside `cp -a` of the
# same folder: two SQLite databases of 60 MB and 80 MB of blob files. The
# three are timed in interleaved rounds; each figure is the median of RUNS
# rounds (default 7).
# Usage: bench/snapshot_vs_cp.sh [build dir]
set -euo pipefail
build=${1:-build}
runs=${RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
state=$work/project/.wrangler/state
mkdir -p "$state/v3/d1" "$state/v3/kv/blobs"
python3 - "$state" <<'PY'
import os, sqlite3, sys
state = sys.argv[1]
for name in ("a", "b"):
    db = sqlite3.connect(f"{state}/v3/d1/{name}.sqlite")
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)")
    db.executemany("INSERT INTO t (v) VALUES (?)", ((os.urandom(4000),) for _ in range(15000)))
    db.commit()
    db.close()
for i in range(800):
    with open(f"{state}/v3/kv/blobs/{i}", "wb") as f:
        f.write(os.urandom(100_000))
PY
sync
echo "state: $(du -sh "$state" | cut -f1)"
"$build/bench_snapshot" --project="$work/project" --rounds="$runs"
