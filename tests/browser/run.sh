#!/usr/bin/env bash
# Runs the browser tests: installs playwright-core and axe-core (pinned in package-lock.json)
# when node_modules is missing, then node's test runner over tests/.
# Needs the built programs (KELVO_BIN_DIR, default build/dev/bin) and Debian's
# Chromium (KELVO_CHROMIUM, default /usr/bin/chromium). Exit code 77 (skipped)
# when node or Chromium is missing.
set -euo pipefail
cd "$(dirname "$0")"
: "${KELVO_CHROMIUM:=/usr/bin/chromium}"
export KELVO_CHROMIUM
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "Browser-Tests uebersprungen: node/npm fehlt (apt-get install nodejs npm)" >&2
  exit 77
fi
if [ ! -x "$KELVO_CHROMIUM" ]; then
  echo "Browser-Tests uebersprungen: $KELVO_CHROMIUM fehlt (apt-get install chromium)" >&2
  exit 77
fi
if [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/axe-core ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test --test-concurrency=1 "$@" tests/
