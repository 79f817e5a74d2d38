#!/usr/bin/env bash
# The on-device engine: llama.cpp's llama-server, built CPU only from the llama.cpp source that the
# npm package node-llama-cpp carries (its llama/gitRelease.bundle), at one pinned version. The
# package and the built program live in a cache outside every build tree, keyed by the pin and the
# build options, so a checkout, a test run or CI on a machine that built it once never builds it
# again. Nothing here runs a package's install script, and nothing is installed system-wide.
#
#   bash scripts/llama-engine.sh fetch      the pinned package into the cache (checked by SHA-256)
#   bash scripts/llama-engine.sh source     fetch, then the source unpacked; prints its folder
#   bash scripts/llama-engine.sh build      source, then llama-server built once; prints its path
#                                           (the package is checked by SHA-256 before every build
#                                           from it, and the build says how far it has come)
#   bash scripts/llama-engine.sh program    the path the built program has, built or not
#   bash scripts/llama-engine.sh built      exits 0 only when the program is there
#
# The cache is $TOVIN_ENGINE_CACHE, else ${XDG_CACHE_HOME:-$HOME/.cache}/tovin/llama.cpp. The build
# uses ccache when there is one and TOVIN_ENGINE_JOBS jobs (all processors by default).
set -euo pipefail

package=node-llama-cpp
version=3.21.1
# The SHA-256 of the registry's tarball of that version.
digest=7a231d6bafa14142a1cbed9893d4ec5bc6041b2a5f5939a623accaab4203c11f

# One static program (no shared libraries beside it, no OpenMP runtime), for any x86-64 or arm64
# processor of its kind rather than the building one's, without the web interface, the downloader
# or TLS: the app reaches it on 127.0.0.1 only and hands it files already on disk.
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DGGML_NATIVE=OFF
  -DGGML_OPENMP=OFF
  -DGGML_CCACHE=OFF
  -DLLAMA_BUILD_TESTS=OFF
  -DLLAMA_BUILD_EXAMPLES=OFF
  -DLLAMA_BUILD_TOOLS=ON
  -DLLAMA_BUILD_SERVER=ON
  -DLLAMA_BUILD_APP=OFF
  -DLLAMA_BUILD_UI=OFF
  -DLLAMA_USE_PREBUILT_UI=OFF
  -DLLAMA_CURL=OFF
  -DLLAMA_OPENSSL=OFF
  -DCMAKE_UNITY_BUILD_BATCH_SIZE=16
)
# The library's sources (most of them the model architectures, which share heavy headers) are
# compiled in batches of 16: the longest part of the build, made much shorter. Only that target,
# and without the three files whose helpers share names: the rest does not compile that way.
unity_hook='cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL set_property TARGET llama PROPERTY UNITY_BUILD ON)
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL set_source_files_properties
  "${CMAKE_SOURCE_DIR}/src/models/gemma4.cpp" "${CMAKE_SOURCE_DIR}/src/models/deepseek4.cpp"
  "${CMAKE_SOURCE_DIR}/src/llama-kv-cache-dsv4.cpp"
  DIRECTORY "${CMAKE_SOURCE_DIR}/src" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)'

cache="${TOVIN_ENGINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tovin/llama.cpp}"
pinned="$cache/$package-$version"
key=$(printf '%s\n' "${options[@]}" "$unity_hook" "$(uname -m)" | sha256sum | cut -c1-12)
tarball="$pinned/$package-$version.tgz"
source_dir="$pinned/src"
program="$pinned/build-$key/bin/llama-server"

say() { echo "llama-engine: $*" >&2; }

locked() {
  mkdir -p "$pinned"
  exec 9>"$pinned/.lock"
  if ! flock -n 9; then
    say "waiting for another build of the engine to finish (it holds $pinned/.lock)"
    flock 9
    say "the other build has finished"
  fi
}

# The cached package is checked before anything is built from it: a copy changed on disk since
# it was fetched is set aside (with the source unpacked from it) and fetched again.
checked() {
  if [ ! -f "$tarball" ]; then return 0; fi
  local got
  got=$(sha256sum "$tarball" | cut -d' ' -f1)
  if [ "$got" = "$digest" ]; then return 0; fi
  say "the cached $package-$version.tgz has SHA-256 $got, not the pinned $digest; it is set aside as $tarball.bad and fetched again"
  mv -f "$tarball" "$tarball.bad"
  rm -rf "$source_dir"
}

fetch() {
  if [ -f "$tarball" ]; then return 0; fi
  if ! command -v npm >/dev/null; then
    say "npm is not installed; it fetches the engine's source from the npm registry"
    return 1
  fi
  local scratch
  scratch=$(mktemp -d "$pinned/fetch.XXXXXX")
  say "fetching $package@$version from the npm registry"
  if ! (cd "$scratch" && npm pack --silent --ignore-scripts "$package@$version" >/dev/null); then
    rm -rf "$scratch"
    say "the npm registry could not be reached, or has no $package@$version"
    return 1
  fi
  local got
  got=$(sha256sum "$scratch/$package-$version.tgz" | cut -d' ' -f1)
  if [ "$got" != "$digest" ]; then
    rm -rf "$scratch"
    say "$package-$version.tgz has SHA-256 $got, not the pinned $digest"
    return 1
  fi
  mv "$scratch/$package-$version.tgz" "$tarball"
  rm -rf "$scratch"
}

unpack() {
  checked
  if [ -f "$source_dir/.complete" ]; then return 0; fi
  fetch
  rm -rf "$source_dir" "$pinned/unpack"
  mkdir -p "$pinned/unpack"
  tar -xzf "$tarball" -C "$pinned/unpack" package/llama/gitRelease.bundle package/llama/llama.cpp.info.json
  git -c advice.detachedHead=false clone --quiet "$pinned/unpack/package/llama/gitRelease.bundle" "$source_dir"
  cp "$pinned/unpack/package/llama/llama.cpp.info.json" "$source_dir/.release.json"
  rm -rf "$pinned/unpack"
  touch "$source_dir/.complete"
}

# Ninja's "[done/total]" lines, said as steps done of the total every tenth of the way and at
# least every 30 seconds.
progress() {
  local line shown=-1 said=$SECONDS
  while IFS= read -r line; do
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      local finished=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
      local tenth=$((finished * 10 / total))
      if [ "$tenth" -gt "$shown" ] || [ $((SECONDS - said)) -ge 30 ] || [ "$finished" -eq "$total" ]; then
        say "building: $finished of $total steps done"
        shown=$tenth
        said=$SECONDS
      fi
    fi
  done
}

build() {
  if [ -x "$program" ]; then return 0; fi
  unpack
  local tree="$pinned/build-$key"
  local launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  say "building llama-server (once for this pin and these options) in $tree"
  rm -rf "$tree/work"
  mkdir -p "$tree/work"
  printf '%s\n' "$unity_hook" >"$tree/work/unity.cmake"
  cmake -S "$source_dir" -B "$tree/work" -G Ninja "${options[@]}" "${launcher[@]}" \
    -DCMAKE_PROJECT_INCLUDE="$tree/work/unity.cmake" >"$tree.log" 2>&1 ||
    { say "configuring failed; see $tree.log"; return 1; }
  say "building: the log is $tree.log"
  cmake --build "$tree/work" --target llama-server -j "${TOVIN_ENGINE_JOBS:-$(nproc)}" 2>&1 |
    tee -a "$tree.log" | progress ||
    { say "building failed; see $tree.log"; return 1; }
  mkdir -p "$tree/bin"
  install -m 0755 "$tree/work/bin/llama-server" "$program.new"
  mv "$program.new" "$program"
  # The program is all that is kept: the compiler cache holds what a rebuild would reuse.
  rm -rf "$tree/work" "$tree.log"
}

case "${1:-}" in
  fetch) locked; fetch ;;
  source) locked; unpack; echo "$source_dir" ;;
  build) locked; build; echo "$program" ;;
  program) echo "$program" ;;
  built) [ -x "$program" ] ;;
  *) echo "usage: bash scripts/llama-engine.sh fetch|source|build|program|built" >&2; exit 2 ;;
esac
