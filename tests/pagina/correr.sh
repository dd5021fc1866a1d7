#!/usr/bin/env bash
# Runs one page test file with Node's test runner: correr.sh FILE.test.mjs
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ]; then
  echo "tests/pagina: run 'npm ci' here first (scripts/probar.sh does)" >&2
  exit 1
fi
exec node --test --test-concurrency=1 --test-reporter=spec "$@"
