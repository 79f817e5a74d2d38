#!/usr/bin/env bash
# Installs the reference MCP servers that the connector tests talk to, pinned, into a project-local
# npm folder (default: .cache/npm-servers in the checkout; never into the system). Idempotent: when
# the pinned versions are present it returns at once without asking the registry.
set -euo pipefail

prefix="${1:-$(cd "$(dirname "$0")/.." && pwd)/.cache/npm-servers}"
version=2026.8.31
servers=(server-everything server-filesystem)

present=1
for server in "${servers[@]}"; do
  manifest="$prefix/node_modules/@modelcontextprotocol/$server/package.json"
  if ! grep -q "\"version\": \"$version\"" "$manifest" 2>/dev/null; then present=0; fi
done
if [ "$present" -eq 1 ]; then exit 0; fi

if ! command -v npm >/dev/null; then
  echo "mcp-reference-servers: npm is not installed" >&2
  exit 1
fi
mkdir -p "$prefix"
packages=()
for server in "${servers[@]}"; do packages+=("@modelcontextprotocol/$server@$version"); done
echo "mcp-reference-servers: installing ${packages[*]} into $prefix"
npm install --prefix "$prefix" --no-audit --no-fund --no-save --loglevel=error "${packages[@]}"
