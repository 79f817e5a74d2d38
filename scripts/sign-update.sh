#!/usr/bin/env bash
# Signs a release for the updater with the maker's Ed25519 key (a PEM private key, as made by
#   openssl genpkey -algorithm ed25519 -out tovin-update.pem
# and kept out of the repository). Prints the base64 signature of
#   "tovin-update\n" <version> "\n" <sha256 of the tarball, lower case> "\n"
# which the feed record carries as "signature".
#
#   bash scripts/sign-update.sh <key.pem> <version> <tarball>
#   bash scripts/sign-update.sh --public-key <key.pem>
#       prints the public half as the build setting wants it: cmake -DTOVIN_UPDATE_PUBLIC_KEY=…
set -euo pipefail

if [ "${1:-}" = "--public-key" ] && [ $# -eq 2 ]; then
  # The last 32 bytes of the DER form are the raw key.
  openssl pkey -in "$2" -pubout -outform DER | tail -c 32 | base64 -w0
  echo
  exit 0
fi
if [ $# -ne 3 ]; then
  echo "usage: sign-update.sh <key.pem> <version> <tarball> | --public-key <key.pem>" >&2
  exit 2
fi
key=$1 version=$2 tarball=$3
sha=$(sha256sum -- "$tarball" | cut -d' ' -f1)
message=$(mktemp)
trap 'rm -f "$message"' EXIT
printf 'tovin-update\n%s\n%s\n' "$version" "$sha" >"$message"
openssl pkeyutl -sign -rawin -inkey "$key" -in "$message" | base64 -w0
echo
