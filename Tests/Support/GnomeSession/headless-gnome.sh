#!/usr/bin/env bash
# A headless GNOME session for the tests: GNOME Shell on Wayland with a virtual monitor and
# XWayland, PipeWire and WirePlumber for the screen's streams, the settings daemon's keyboard
# shortcuts, a session bus of its own and a stand-in system bus (GNOME Shell wants one; nothing
# answers on it), all in FOLDER, which becomes the session's XDG_RUNTIME_DIR's parent:
#
#     headless-gnome.sh FOLDER [WIDTHxHEIGHT]
#
# Once the shell has started it writes FOLDER/session.env (NAME=value lines: WAYLAND_DISPLAY,
# DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS, XDG_SESSION_TYPE,
# XDG_CURRENT_DESKTOP), or FOLDER/session.failed with the reason, and then lives as long as the
# shell, or as the process TOVIN_GNOME_SESSION_OWNER names when it is set. Ending it (SIGTERM)
# ends the whole session: it runs as the leader of a process group of its own, which every
# program of the session stays in. HOME and the XDG_*_HOME folders are the
# caller's: the session's settings (dconf) are the ones a program run with them reads.
#
# Tests start it through Tests/Support/GnomeSession.h; scripts/test-services.sh has
# start_gnome_session for a session by hand. Works as root with no login session (CI).
set -u

if [ "$(ps -o pgid= -p $$ | tr -d ' ')" != "$$" ]; then
  exec setsid "$BASH" "$0" "$@"
fi

folder="${1:?usage: headless-gnome.sh FOLDER [WIDTHxHEIGHT]}"
size="${2:-1440x900}"
here="$(cd "$(dirname "$0")" && pwd)"
run="$folder/run"
mkdir -p "$run"
chmod 700 "$run"

fail() {
  echo "$1" >"$folder/session.failed"
  echo "headless-gnome: $1" >&2
  exit 1
}

# Everything of the session goes with it, whichever way it ends; what this script started is
# reaped here, the rest (started by the buses) by whoever adopts it.
finish() {
  trap - EXIT
  trap '' TERM INT
  kill -TERM 0 2>/dev/null
  local waited=0
  while [ -n "$(jobs -pr)" ] && [ "$waited" -lt 50 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -KILL 0 2>/dev/null
}
trap finish EXIT
trap 'exit 143' TERM INT

command -v gnome-shell >/dev/null || fail "gnome-shell is not installed"

# mutter starts XWayland only with the X sockets' folder as X servers make it: root's, sticky and
# open to all. A machine where something made it otherwise (1755 was seen) gets it mended when
# this runs as root; otherwise the reason is said.
if [ ! -d /tmp/.X11-unix ]; then
  mkdir -p /tmp/.X11-unix 2>/dev/null && chmod 1777 /tmp/.X11-unix 2>/dev/null
elif [ "$(stat -c %a /tmp/.X11-unix)" != 1777 ] && [ "$(id -u)" = 0 ]; then
  chmod 1777 /tmp/.X11-unix
fi
[ "$(stat -c %a /tmp/.X11-unix 2>/dev/null)" = 1777 ] ||
  fail "/tmp/.X11-unix is not sticky and open to all (mode 1777), so XWayland can't start"

unset DISPLAY WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$run"
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
export DESKTOP_SESSION=gnome
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$folder/system-bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus"

# A system bus that lets anyone own and call anything: only the session's programs reach it.
cat >"$folder/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$folder/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$folder/system-bus.conf" --nofork >"$folder/system-bus.log" 2>&1 &
dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >"$folder/session-bus.log" 2>&1 &

# Waits until `check` holds, at most `tenths` tenths of a second, while the shell (once started)
# lives. Under load (two cores, a parallel test run) the shell takes tens of seconds.
shell=""
wait_for() {
  local tenths="$1"
  shift
  local waited=0
  until "$@"; do
    if [ -n "$shell" ] && ! kill -0 "$shell" 2>/dev/null; then
      fail "gnome-shell ended while starting (see $folder/gnome-shell.log)"
    fi
    [ "$waited" -ge "$tenths" ] && return 1
    sleep 0.1
    waited=$((waited + 1))
  done
}
wait_for 100 test -S "$folder/system-bus" || fail "the stand-in system bus did not start"
wait_for 100 test -S "$run/bus" || fail "the session bus did not start"

# PipeWire carries the screen's streams; WirePlumber, its session manager, links them. WirePlumber
# started before PipeWire answers fails to connect and ends, and then no stream is ever linked:
# it starts once PipeWire answers, and is seen connected before the shell starts.
start_pipewire() {
  pipewire >>"$folder/pipewire.log" 2>&1 &
  pipewire_pid=$!
}
start_wireplumber() {
  wireplumber >>"$folder/wireplumber.log" 2>&1 &
  wireplumber_pid=$!
}
pipewire_answers() { pw-cli info 0 >/dev/null 2>&1; }
wireplumber_connected() {
  kill -0 "$wireplumber_pid" 2>/dev/null && pw-cli ls Client 2>/dev/null | grep -qi wireplumber
}
# On a loaded machine they take far longer than at rest: they are waited for as long as the
# session's own start limit allows, and WirePlumber that ended before it connected is started
# again.
start_limit=$(( ${TOVIN_GNOME_SESSION_LIMIT:-150} * 10 ))
wireplumber_connected_or_again() {
  if ! kill -0 "$wireplumber_pid" 2>/dev/null; then
    start_wireplumber
    return 1
  fi
  wireplumber_connected
}
start_pipewire
wait_for "$start_limit" pipewire_answers || fail "PipeWire did not answer (see $folder/pipewire.log)"
start_wireplumber
wait_for "$start_limit" wireplumber_connected_or_again || fail "WirePlumber did not connect to PipeWire (see $folder/wireplumber.log)"

# The session mode "tovin-test" is the user's session with one extension of the tests' (see
# share/gnome-shell): it keeps the shell out of the overview at start and says when it is ready.
XDG_DATA_DIRS="$here/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
  gnome-shell --headless --wayland --virtual-monitor "$size" --mode=tovin-test \
  >"$folder/gnome-shell.log" 2>&1 &
shell=$!

wait_for 1200 test -s "$run/tovin-session-ready" || fail "gnome-shell did not finish starting in 120 s"
while IFS='=' read -r name value; do
  export "$name=$value"
done <"$run/tovin-session-ready"

# The custom keyboard shortcuts of GNOME's settings are the settings daemon's to grab.
/usr/libexec/gsd-media-keys >"$folder/gsd-media-keys.log" 2>&1 &

for name in org.gnome.Mutter.RemoteDesktop org.gnome.SettingsDaemon.MediaKeys; do
  gdbus wait --session --timeout 60 "$name" >/dev/null 2>&1 || fail "$name did not appear"
done

{
  cat "$run/tovin-session-ready"
  for name in XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS XDG_SESSION_TYPE \
    XDG_CURRENT_DESKTOP; do
    echo "$name=${!name}"
  done
} >"$folder/session.env.part"
mv "$folder/session.env.part" "$folder/session.env"

# A test that ends without ending the session (a crash, a kill) takes it along: the session
# watches the process named in TOVIN_GNOME_SESSION_OWNER. PipeWire and WirePlumber are watched
# too: one that ended is said in its log and started again, in order.
owner="${TOVIN_GNOME_SESSION_OWNER:-}"
while kill -0 "$shell" 2>/dev/null; do
  if [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null; then
    exit 0
  fi
  if ! kill -0 "$pipewire_pid" 2>/dev/null; then
    echo "headless-gnome: PipeWire ended; starting it again" >>"$folder/pipewire.log"
    start_pipewire
    wait_for 100 pipewire_answers || fail "PipeWire did not answer again (see $folder/pipewire.log)"
    kill -TERM "$wireplumber_pid" 2>/dev/null
  fi
  if ! kill -0 "$wireplumber_pid" 2>/dev/null; then
    echo "headless-gnome: WirePlumber ended; starting it again" >>"$folder/wireplumber.log"
    start_wireplumber
  fi
  sleep 1
done
fail "gnome-shell ended (see $folder/gnome-shell.log)"
