# Services that the integration tests need: an X server and a session bus.
# Sourced by scripts/test.sh; everything started here ends with the test run.

start_test_services() {
  local tmp
  tmp="$(mktemp -d /tmp/tovin-services.XXXXXX)"
  export TOVIN_SERVICES_DIR="$tmp"

  if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    local display=99
    while [ -e "/tmp/.X11-unix/X${display}" ] || [ -e "/tmp/.X${display}-lock" ]; do
      display=$((display + 1))
    done
    Xvfb ":${display}" -screen 0 1280x800x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
    TOVIN_XVFB_PID=$!
    export DISPLAY=":${display}"
  fi

  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-daemon >/dev/null; then
    eval "$(dbus-launch --sh-syntax)"
    TOVIN_DBUS_PID="${DBUS_SESSION_BUS_PID:-}"
  fi

  trap stop_test_services EXIT
}

stop_test_services() {
  [ -n "${TOVIN_XVFB_PID:-}" ] && kill "$TOVIN_XVFB_PID" 2>/dev/null || true
  [ -n "${TOVIN_DBUS_PID:-}" ] && kill "$TOVIN_DBUS_PID" 2>/dev/null || true
  [ -n "${TOVIN_SERVICES_DIR:-}" ] && rm -rf "$TOVIN_SERVICES_DIR"
  return 0
}
