#!/usr/bin/env bash
# Checks that the demo launch puts Tovin's main window on screen: runs
#   bash scripts/run.sh -mock Examples/mock-scripts -demo true
# (or the command given instead) on a virtual display, with Tovin's own folders in a fresh
# temporary place, and waits until a window of that process maps. The build that run.sh does first
# counts against the wait (30 minutes at most). Exits 0 once the window is on screen, 1 otherwise;
# the app is ended either way.
set -euo pipefail

cd "$(dirname "$0")/.."
if [ -z "${TOVIN_CHECK_RUN_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" env TOVIN_CHECK_RUN_DISPLAY=1 bash "$0" "$@"
fi
if [ "$#" -eq 0 ]; then
  set -- bash scripts/run.sh -mock Examples/mock-scripts -demo true
fi

# The build keeps its compiler cache where it was; only the app's folders move.
CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir 2>/dev/null || true)}"
export CCACHE_DIR CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-3}"
place="$(mktemp -d)"
export XDG_CONFIG_HOME="$place/config" XDG_DATA_HOME="$place/data" XDG_STATE_HOME="$place/state" \
  XDG_CACHE_HOME="$place/cache"

"$@" >"$place/run.log" 2>&1 &
app=$!
finish() {
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  rm -rf "$place"
}
trap finish EXIT

# The window's process id, as the window manager protocol names it.
window_of_app() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' &&
      [ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null | awk '{print $3}')" = "$app" ]; then
      return 0
    fi
  done
  return 1
}

for _ in $(seq 1 1800); do
  if ! kill -0 "$app" 2>/dev/null; then
    echo "check-run: the app ended before its window came on screen; its output:" >&2
    tail -n 40 "$place/run.log" >&2
    exit 1
  fi
  if window_of_app; then
    echo "check-run: the main window is on screen"
    exit 0
  fi
  sleep 1
done
echo "check-run: no window came on screen in 30 minutes" >&2
exit 1
