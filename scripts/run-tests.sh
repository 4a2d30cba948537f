#!/usr/bin/env bash
# The whole suite: C++ unit and end-to-end tests through ctest, then the node
# suites of the worker-side package and the UI. Every suite runs; the exit
# status says whether any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
export WRANGLER_SEND_METRICS=false
# A test whose component is missing fails here; skipping is for a developer's own runs.
unset TOLLBROOK_ALLOW_SKIP
# The flows run on the canonical fixture; another project skips the ones that check its bindings.
unset TOLLBROOK_FIXTURE
status=0
jobs=$(nproc 2>/dev/null || echo 4)

run() {
  echo "== $*"
  "$@" || { echo "!! failed: $*"; status=1; }
}

run ctest --test-dir build --output-on-failure -j "$jobs"
if [[ -f packages/tollbrook-api/package.json ]]; then
  run npm test --prefix packages/tollbrook-api
fi
if [[ -f ui/package.json ]]; then
  run npm test --prefix ui
  # Chromium against browser mode and the native window under Xvfb.
  run npm run test:e2e --prefix ui
  # The interface's flows against the real backend in browser mode.
  run npm run test:e2e-spine --prefix ui
fi
exit $status
