#!/usr/bin/env bash
# Installs the npm packages of every node project in the repository that has a
# lock file, only when the lock file changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."
for dir in tests/e2e packages/tollbrook-api ui; do
  [[ -f "$dir/package-lock.json" ]] || continue
  stamp="$dir/node_modules/.tollbrook-lock-stamp"
  if [[ -f "$stamp" ]] && cmp -s "$dir/package-lock.json" "$stamp"; then
    continue
  fi
  echo "npm-deps: npm ci in $dir"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$dir/package-lock.json" "$stamp"
done
