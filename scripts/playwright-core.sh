#!/usr/bin/env bash
# Installs playwright-core, pinned, into a project-local npm folder (default: .cache/playwright in
# the checkout; never into the system), for the page-reading benchmark's side-by-side run only: it
# drives the benchmark's own Chromium and downloads no browser. Idempotent: when the pinned
# version is present it returns at once without asking the registry.
set -euo pipefail

prefix="${1:-$(cd "$(dirname "$0")/.." && pwd)/.cache/playwright}"
version=1.65.1

manifest="$prefix/node_modules/playwright-core/package.json"
if grep -q "\"version\": \"$version\"" "$manifest" 2>/dev/null; then exit 0; fi

if ! command -v npm >/dev/null; then
  echo "playwright-core: npm is not installed" >&2
  exit 1
fi
mkdir -p "$prefix"
echo "playwright-core: installing playwright-core@$version into $prefix"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --prefix "$prefix" --no-audit --no-fund --no-save \
  --ignore-scripts --loglevel=error "playwright-core@$version"
