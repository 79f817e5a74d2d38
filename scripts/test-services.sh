# Services that the integration tests need: an X server and a session bus.
# Sourced by scripts/test.sh; everything started here ends with the test run.

start_test_services() {
  local tmp
  tmp="$(mktemp -d /tmp/tovin-services.XXXXXX)"
  export TOVIN_SERVICES_DIR="$tmp"

  # The X server picks a free display itself and writes its number once it takes connections:
  # a number chosen here could be taken by another run starting at the same moment (its server
  # then fails, and the tests reach the other run's server, which goes when that run ends), and
  # tests started before the server listens find no display.
  if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -maxclients 512 \
      3>"$tmp/xvfb.display" >"$tmp/xvfb.log" 2>&1 &
    TOVIN_XVFB_PID=$!
    local waited=0
    while ! grep -q '^[0-9]' "$tmp/xvfb.display" 2>/dev/null && [ "$waited" -lt 300 ] &&
      kill -0 "$TOVIN_XVFB_PID" 2>/dev/null; do
      sleep 0.1
      waited=$((waited + 1))
    done
    if grep -q '^[0-9]' "$tmp/xvfb.display" 2>/dev/null; then
      export DISPLAY=":$(head -n 1 "$tmp/xvfb.display")"
    else
      echo "test services: Xvfb did not start (see $tmp/xvfb.log)" >&2
    fi
  fi

  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-daemon >/dev/null; then
    # What the bus starts on demand (the desktop portal and its document store's FUSE mount, which
    # Chromium asks for where xdg-desktop-portal is installed) gets a home and a runtime folder of
    # the run's own, never the real home's ~/.cache/doc, and ends with the run.
    mkdir -p "$tmp/bus-home" "$tmp/bus-run"
    chmod 700 "$tmp/bus-home" "$tmp/bus-run"
    eval "$(HOME="$tmp/bus-home" XDG_RUNTIME_DIR="$tmp/bus-run" dbus-launch --sh-syntax)"
    TOVIN_DBUS_PID="${DBUS_SESSION_BUS_PID:-}"
    TOVIN_DBUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
  fi

  # The keychain's integration tests get a keyring of their own on a private bus, never the
  # person's: gnome-keyring under dbus-run-session, its login collection created and unlocked
  # with a throw-away password. The tests find the bus in TOVIN_TEST_SECRET_BUS.
  if command -v gnome-keyring-daemon >/dev/null && command -v dbus-run-session >/dev/null; then
    mkdir -p "$tmp/keyring-data" "$tmp/keyring-run"
    chmod 700 "$tmp/keyring-data" "$tmp/keyring-run"
    printf 'tovin-test-keyring' | XDG_DATA_HOME="$tmp/keyring-data" XDG_RUNTIME_DIR="$tmp/keyring-run" \
      dbus-run-session -- sh -c 'echo "$$" >"$0/keyring.pid"; echo "$DBUS_SESSION_BUS_ADDRESS" >"$0/keyring.bus"; exec gnome-keyring-daemon --foreground --unlock --components=secrets' "$tmp" \
      >"$tmp/keyring.log" 2>&1 &
    local waited=0
    while [ ! -s "$tmp/keyring.bus" ] && [ "$waited" -lt 50 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    if [ -s "$tmp/keyring.bus" ]; then
      TOVIN_KEYRING_PID="$(cat "$tmp/keyring.pid")"
      export TOVIN_TEST_SECRET_BUS="$(cat "$tmp/keyring.bus")"
    fi
  fi

  trap stop_test_services EXIT
}

# A headless GNOME session (GNOME Shell on Wayland with XWayland; see
# Tests/Support/GnomeSession/headless-gnome.sh), for running Tovin or a test by hand on the desktop
# Debian installs. The tests start their own when they need one. Prints the session's variables
# as `export` lines: `eval "$(start_gnome_session 1440x900)"` puts this shell on it.
start_gnome_session() {
  local size="${1:-1440x900}" folder waited=0
  folder="$(mktemp -d /tmp/tovin-gnome.XXXXXX)"
  bash "$(dirname "${BASH_SOURCE[0]}")/../Tests/Support/GnomeSession/headless-gnome.sh" "$folder" "$size" \
    >"$folder/session.log" 2>&1 &
  TOVIN_GNOME_SESSION_PID=$!
  while [ ! -e "$folder/session.env" ] && [ ! -e "$folder/session.failed" ] && [ "$waited" -lt 1500 ] &&
    kill -0 "$TOVIN_GNOME_SESSION_PID" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if [ ! -e "$folder/session.env" ]; then
    echo "test services: the GNOME session did not start (see $folder)" >&2
    return 1
  fi
  echo "export TOVIN_GNOME_SESSION_PID=$TOVIN_GNOME_SESSION_PID TOVIN_GNOME_SESSION_DIR=$folder"
  sed -e 's/^\([A-Z_]*\)=\(.*\)$/export \1="\2"/' "$folder/session.env"
}

# Ends the session that start_gnome_session started (its variables name it).
stop_gnome_session() {
  [ -n "${TOVIN_GNOME_SESSION_PID:-}" ] && kill "$TOVIN_GNOME_SESSION_PID" 2>/dev/null
  sleep 1
  [ -n "${TOVIN_GNOME_SESSION_DIR:-}" ] && rm -rf "$TOVIN_GNOME_SESSION_DIR"
  return 0
}

# Ends the programs a bus of the run started on demand: they outlive their bus otherwise.
stop_bus_services() {
  local address="$1" environ pid
  [ -n "$address" ] || return 0
  for environ in $(grep -lzxF "DBUS_STARTER_ADDRESS=$address" /proc/[0-9]*/environ 2>/dev/null); do
    pid="${environ#/proc/}"
    kill "${pid%/environ}" 2>/dev/null
  done
  return 0
}

stop_test_services() {
  [ -n "${TOVIN_XVFB_PID:-}" ] && kill "$TOVIN_XVFB_PID" 2>/dev/null || true
  stop_bus_services "${TOVIN_DBUS_ADDRESS:-}"
  stop_bus_services "${TOVIN_TEST_SECRET_BUS:-}"
  [ -n "${TOVIN_DBUS_PID:-}" ] && kill "$TOVIN_DBUS_PID" 2>/dev/null || true
  # dbus-run-session ends the keyring's private bus once the keyring has gone.
  [ -n "${TOVIN_KEYRING_PID:-}" ] && kill "$TOVIN_KEYRING_PID" 2>/dev/null || true
  if [ -n "${TOVIN_SERVICES_DIR:-}" ]; then
    # A document store's mount left by a portal that did not end in time.
    local mount
    for mount in "$TOVIN_SERVICES_DIR"/bus-run/doc "$TOVIN_SERVICES_DIR"/keyring-run/doc; do
      mountpoint -q "$mount" 2>/dev/null && fusermount3 -u -z "$mount" 2>/dev/null
    done
    rm -rf "$TOVIN_SERVICES_DIR"
  fi
  return 0
}
