#!/usr/bin/env bash
# Makes a release of Tovin for Linux, the one way releases are made:
#   1. a release build (build/package), installed into a folder "Tovin";
#   2. the release marker Tovin/share/tovin/release (only this script writes it: the updater
#      replaces only a folder that carries it, never a shared prefix such as ~/.local);
#   3. Tovin-<version>-linux-x86_64.tar.gz, its .sha256 and the feed record latest.json, signed
#      when given the maker's key (see scripts/sign-update.sh).
#
#   bash scripts/make-release.sh [--key key.pem] [--out dist] [--base-url https://downloads.tovin.app]
#                                [--notes "What changed"] [--from-build <build folder>]
#
# With --key, the build also carries the key's public half, so that the release accepts the next
# one signed the same way. --from-build packs a folder that is already built instead of building.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
key="" out="dist" base="https://downloads.tovin.app" notes="" from=""
while [ $# -gt 0 ]; do
  case "$1" in
    --key) key=$(realpath "$2"); shift 2 ;;
    --out) out=$2; shift 2 ;;
    --base-url) base=${2%/}; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --from-build) from=$(realpath "$2"); shift 2 ;;
    *) echo "make-release: unknown argument $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
out=$(realpath "$out")

if [ -z "$from" ]; then
  public=""
  if [ -n "$key" ]; then
    public=$(bash scripts/sign-update.sh --public-key "$key")
  fi
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  cmake --preset release -B build/package -DTOVIN_UPDATE_PUBLIC_KEY="$public" >/dev/null
  cmake --build build/package --target tovin tovin-driver tovin-bridge tovin-desktop-files llama-server
  from=$root/build/package
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$from/CMakeCache.txt")
if [ -z "$version" ]; then
  echo "make-release: no project version in $from/CMakeCache.txt" >&2
  exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# The on-device engine: built above with the rest; a tree given with --from-build gets it from the
# engine cache when it lacks it.
if [ ! -x "$from/bin/llama-server" ] && ! cmake --build "$from" --target llama-server >/dev/null; then
  echo "make-release: warning: no on-device engine in $from/bin; this release runs only online or separate model servers" >&2
fi
cmake --install "$from" --prefix "$stage/Tovin" >/dev/null
# The entry written at install time names this temporary folder; an unpacked release writes its
# own into the person's data folder when it starts.
rm -rf "$stage/Tovin/share/applications"
printf '%s\n' "$version" >"$stage/Tovin/share/tovin/release"

name="Tovin-$version-linux-x86_64.tar.gz"
tar -czf "$out/$name" -C "$stage" Tovin
sha=$(sha256sum -- "$out/$name" | cut -d' ' -f1)
printf '%s  %s\n' "$sha" "$name" >"$out/$name.sha256"
signature=""
if [ -n "$key" ]; then
  signature=$(bash scripts/sign-update.sh "$key" "$version" "$out/$name")
fi
size=$(stat -c %s -- "$out/$name")
VERSION=$version URL="$base/$name" SHA=$sha SIZE=$size NOTES=$notes SIGNATURE=$signature \
  python3 -c '
import json, os
record = {"version": os.environ["VERSION"], "url": os.environ["URL"],
          "sha256": os.environ["SHA"], "size": int(os.environ["SIZE"])}
if os.environ["NOTES"]:
    record["notes"] = os.environ["NOTES"]
if os.environ["SIGNATURE"]:
    record["signature"] = os.environ["SIGNATURE"]
print(json.dumps(record, indent=2))
' >"$out/latest.json"
echo "make-release: $out/$name ($size bytes), $out/latest.json${key:+, signed}"
