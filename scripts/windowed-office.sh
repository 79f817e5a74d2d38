#!/usr/bin/env bash
# Gives the desktop-apps tests a LibreOffice that opens windows, at .cache/windowed-office/soffice
# in the checkout (or the folder given as the first argument), without touching the system's
# packages. Where the machine's LibreOffice has windows (the full suite with its GTK part), the
# link names it. Where it is the build without a user interface (what scripts/setup.sh installs
# for the office converter), the windowed build of the same version is unpacked beside the checkout
# from Debian's own packages, fetched by apt (which checks each against the archive's signed
# index), over a copy of the installed one; installing it would replace the person's packages.
# Idempotent: when the link is there for the installed version it returns at once.
set -euo pipefail

folder="${1:-$(cd "$(dirname "$0")/.." && pwd)/.cache/windowed-office}"
system=/usr/lib/libreoffice
link="$folder/soffice"

status() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true; }

mkdir -p "$folder"
if [ -e "$system/program/libvclplug_gtk3lo.so" ] && [ "$(status libreoffice-calc)" = installed ] &&
  [ "$(status libreoffice-writer)" = installed ]; then
  ln -sfn "$system/program/soffice" "$link"
  exit 0
fi
if [ "$(status libreoffice-core-nogui)" != installed ]; then
  echo "windowed-office: no LibreOffice is installed; its desktop-app tests will be skipped" >&2
  rm -f "$link"
  exit 0
fi
version="$(dpkg-query -W -f='${Version}' libreoffice-core-nogui)"
tree="$folder/${version//:/-}"
if [ -x "$tree/libreoffice/program/soffice" ] && [ -f "$tree/complete" ]; then
  ln -sfn "$tree/libreoffice/program/soffice" "$link"
  exit 0
fi

echo "windowed-office: unpacking LibreOffice $version with windows into $folder"
work="$(mktemp -d "$folder/.unpack.XXXXXX")"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/debs" "$work/files" "$work/tree"
packages=(libreoffice-core libreoffice-calc libreoffice-writer libreoffice-draw libreoffice-impress
  libreoffice-gtk3)
fetch() {
  (cd "$work/debs" && apt-get download -qq "$@" 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2 || true)
}
wanted=()
for p in "${packages[@]}"; do wanted+=("$p=$version"); done
fetch "${wanted[@]}"
if [ "$(ls "$work/debs" | wc -l)" -lt "${#packages[@]}" ]; then
  echo "windowed-office: Debian's archive doesn't offer LibreOffice $version's windowed packages" \
    "(an older package index?); its desktop-app tests will be skipped" >&2
  rm -f "$link"
  exit 0
fi
# Libraries the windowed build needs that the machine lacks (none of them LibreOffice's own) are
# unpacked beside its programs.
libraries=()
while read -r alternatives; do
  names="$(echo "$alternatives" | sed 's/([^)]*)//g; s/|/ /g')"
  there=0
  for name in $names; do
    case "$name" in libreoffice-* | uno-* | ure | libuno-*) there=1 ;; esac
    if [ "$(status "$name")" = installed ]; then there=1; fi
  done
  if [ "$there" -eq 0 ]; then libraries+=("$(echo "$names" | awk '{print $1}')"); fi
done < <(for deb in "$work"/debs/*.deb; do dpkg-deb -f "$deb" Depends | tr ',' '\n'; done |
  sed 's/^ *//' | sort -u)
if [ ${#libraries[@]} -gt 0 ]; then fetch "${libraries[@]}"; fi
for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/files"; done

# The installed build's files (the shared parts, the runtime) under the windowed ones.
cp -a "$system" "$work/tree/"
office="$work/tree/libreoffice"
# The configuration's layers live under /etc in Debian; the copy keeps its own.
rm -f "$office/share/registry"
cp -a /etc/libreoffice/registry "$office/share/registry"
cp -a "$work/files$system/." "$office/"
cp -a "$office/share/.registry/." "$office/share/registry/"
find "$work/files/usr/lib/x86_64-linux-gnu" -maxdepth 1 -name '*.so*' -exec cp -a {} "$office/program/" \; 2>/dev/null || true
# Where the copy finds itself: beside its own programs, not the system's.
sed -i 's|file:///usr/lib/libreoffice|${ORIGIN}/..|; s|file:///etc/libreoffice/registry|${ORIGIN}/../share/registry|g' \
  "$office/program/fundamentalrc"
missing="$(cd "$office/program" && for f in *.so soffice.bin; do LD_LIBRARY_PATH=. ldd "$f" 2>/dev/null; done |
  awk '/not found/ {print $1}' | sort -u | tr '\n' ' ')"
if [ -n "$missing" ]; then
  echo "windowed-office: the windowed build lacks $missing; its desktop-app tests will be skipped" >&2
  rm -f "$link"
  exit 0
fi
touch "$work/tree/complete"
rm -rf "$tree"
mv "$work/tree" "$tree"
# Earlier versions' copies go.
for old in "$folder"/*/; do
  if [ "${old%/}" != "$tree" ]; then rm -rf "${old%/}"; fi
done
ln -sfn "$tree/libreoffice/program/soffice" "$link"
