#!/usr/bin/env bash
# The page's whole test run: installs the locked packages when needed, builds
# dist/, lints the sources (ESLint with the React hooks rules), runs the unit
# and component tests (Vitest), then the browser tests (headless Chromium
# against the built page). Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund || exit 1
fi
npm run build || exit 1

status=0
npm run --silent lint || status=1
npx vitest run || status=1
node browser-tests/run.mjs || status=1
exit $status
