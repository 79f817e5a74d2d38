#!/usr/bin/env bash
# Installs the Debian packages Tovin needs to build, run and test, and any packages named as its
# arguments. Idempotent: when every package is already present it says nothing and returns at once
# (one dpkg-query for the whole list) without touching apt or the network. It never removes or
# replaces a package the person installed: what stands in for a package of the list is used, and
# a plan in which apt would remove anything is refused with what and why. What only the tests need
# beyond packages (the reference MCP servers, the on-device engine) is fetched by scripts/test.sh;
# scripts/run.sh sees to the engine itself.
set -euo pipefail

packages=(
  # build and tests
  build-essential cmake ninja-build ccache pkg-config git lld
  # the CI build's compiler, its sanitizer runtime and the symbolizer of its reports
  clang-19 libclang-rt-19-dev llvm-19
  libgtest-dev libgmock-dev libbenchmark-dev clang-format
  # libraries
  libfmt-dev nlohmann-json3-dev libicu-dev libsqlite3-dev libssl-dev uuid-dev
  libcurl4-openssl-dev libcpp-httplib-dev libboost-dev
  libglib2.0-dev
  libsecret-1-dev
  libcld2-dev
  libstemmer-dev
  libgumbo-dev libpoppler-cpp-dev
  libqpdf-dev libzip-dev libxml2-dev
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins adwaita-icon-theme gsettings-desktop-schemas
  # the app's own window as a native window on GNOME on Wayland
  qt6-wayland
  # the preview of web pages a task made
  qt6-webengine-dev
  # spoken replies of the app
  libespeak-ng-dev
  # services the tests start; a window manager for the tests of where windows open
  xvfb dbus dbus-x11 openbox
  # `gio open`, the app's opener of addresses, files and folders
  libglib2.0-bin
  # the display check of scripts/run.sh
  x11-utils
  # scripts/check-run.sh: xvfb-run needs it
  xauth
  gnome-keyring
  # the computer-use driver
  libx11-dev libxtst-dev libxres-dev libxext-dev libpng-dev zenity
  # the driver's app tools: the accessibility bus and a GTK window to try them on
  at-spi2-core libatspi2.0-dev python3-gi gir1.2-gtk-3.0
  # the driver on Wayland: native windows' pictures come from the compositor over PipeWire; a
  # GTK 4 window, which measures itself in its own coordinates, to try the app tools on
  libpipewire-0.3-dev gir1.2-gtk-4.0
  # a libadwaita row to try drop-downs that open for their options on
  gir1.2-adw-1
  # the command sandbox (its own network through slirp4netns) and the Python toolkit
  bubblewrap slirp4netns zsh procps python3-pip python3-matplotlib python3-pil python3-qrcode python3-numpy
  python3-pandas python3-openpyxl python3-reportlab python3-requests python3-bs4 python3-docx
  # the office converter
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
  # the agent's browser
  chromium
  # voice input: speech recognition, capture, audio files and rate conversion; audio made in tests
  pocketsphinx libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us libpulse-dev libsndfile1-dev libsamplerate0-dev
  espeak-ng sox pulseaudio
  # push-to-talk: the talk key's raw events (XInput2)
  libxi-dev
  # the quick-entry hot key: a key grab on the root window, and the keys pressed in its tests
  libxcb-keysyms1-dev libxcb-xtest0-dev
  # the person's calendars and reminders
  libecal2.0-dev evolution-data-server
  # packaging: the check of the installed desktop entry
  desktop-file-utils
  # the tests' headless GNOME session (GNOME Shell on Wayland with XWayland, the screen's streams)
  # and the desktop portal every GNOME desktop has
  gnome-shell xwayland pipewire wireplumber xdg-desktop-portal
  # the desktop-apps tests' own GNOME apps: an editor started through D-Bus activation, a
  # calculator whose display changes
  gnome-text-editor gnome-calculator
)

# Packages named on the command line are wanted too (scripts/test.sh adds Node.js and npm).
packages+=("$@")

# What a person may already have in place of a package of the list: the full LibreOffice of a
# GNOME desktop conflicts with the builds without a user interface, and serves the converter as
# well. A wanted package whose stand-in is installed counts as there; set-up never swaps one for
# the other.
declare -A stand_in=(
  [libreoffice-writer-nogui]=libreoffice-writer
  [libreoffice-calc-nogui]=libreoffice-calc
  [libreoffice-impress-nogui]=libreoffice-impress
)
# Where the full suite's core is installed, a missing piece of it is asked for by its full name:
# its build without a user interface would bring the other core, which replaces this one.
full_suite=libreoffice-core

# The last check that found every package, kept in the checkout's build folder with the list it
# checked: while neither the package database nor this script changed since, there is nothing to
# ask.
checked="$(dirname "$0")/../build/.setup-checked"
asked="${packages[*]}"
if [ -f "$checked" ] && [ "$checked" -nt /var/lib/dpkg/status ] && [ "$checked" -nt "$0" ]; then
  last=""
  IFS= read -r last <"$checked" || true
  if [ "$last" = "$asked" ]; then exit 0; fi
fi

# One query for the whole list and the stand-ins, read without starting a program per package: a
# process start costs tens of milliseconds on a busy machine. dpkg-query reads the package
# database without its lock, so a launch with everything there never waits for another package
# manager. A package counts as there by its files' state alone: one held back from upgrades is
# still installed, and so is one whose trigger another package manager has not run yet
# (desktop-file-utils watches every menu entry, so its trigger waits while any package with one is
# being installed).
declare -A installed=()
while read -r name state; do
  case "$state" in
    installed | triggers-pending | triggers-awaited) installed["$name"]=1 ;;
  esac
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" "${stand_in[@]}" \
  "$full_suite" 2>/dev/null || true)
missing=()
declare -A listed=()
for p in "${packages[@]}"; do
  alternative="${stand_in[$p]:-}"
  if [ -n "${installed[$p]:-}" ] || { [ -n "$alternative" ] && [ -n "${installed[$alternative]:-}" ]; }; then
    continue
  fi
  if [ -n "$alternative" ] && [ -n "${installed[$full_suite]:-}" ]; then
    p="$alternative"
  fi
  # Each package is asked for once, however often it is named.
  if [ -z "${listed[$p]:-}" ]; then
    listed["$p"]=1
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  # Another apt (the desktop's updates, a second terminal) holds the package database for a
  # while: wait for it, up to a limit, instead of failing at once.
  wait_limit=600
  waited=0
  # (Named by ps, not pgrep: pgrep warns of any pattern longer than a process name can be.)
  package_manager_at_work() {
    ps -e -o pid=,comm= | awk '$2 ~ /^(apt|apt-get|aptitude|dpkg|unattended-upgr)$/ {print; exit}'
  }
  while holder="$(package_manager_at_work)" && [ -n "$holder" ] && [ "$waited" -lt "$wait_limit" ]; do
    if [ "$waited" -eq 0 ]; then
      echo "setup: another package manager is at work (${holder}); waiting for it, at most $((wait_limit / 60)) minutes"
    fi
    sleep 2
    waited=$((waited + 2))
  done
  # And for a lock taken between that look and apt's own start.
  lock=(-o "DPkg::Lock::Timeout=$wait_limit")
  $SUDO apt-get "${lock[@]}" update -qq

  # The packages apt would remove for a plan, from its simulation ("Remv <name> [<version>]").
  removed_by() {
    # A plan apt can't make at all is for the install below to report in apt's own words.
    { $SUDO apt-get "${lock[@]}" -s install --no-install-recommends "$@" 2>/dev/null || true; } |
      awk '$1 == "Remv" {print $2}'
  }
  # Nothing the person installed is removed or replaced: a plan that would is refused, naming
  # what would go and for which of ours.
  removals="$(removed_by "${missing[@]}")"
  if [ -n "$removals" ]; then
    echo "setup: nothing was installed: apt would remove packages you have ($(echo $removals))." >&2
    named=0
    for p in "${missing[@]}"; do
      gone="$(removed_by "$p")"
      if [ -n "$gone" ]; then
        echo "setup:   $p conflicts with what you have: installing it would remove $(echo $gone)." >&2
        named=1
      fi
    done
    if [ "$named" -eq 0 ]; then
      echo "setup:   together, ${missing[*]} conflict with what you have." >&2
    fi
    echo "setup: install what Tovin lacks by hand, keeping what you have: ${missing[*]}" >&2
    exit 1
  fi
  # --no-remove: should the plan change between the simulation and the install, apt stops
  # rather than remove anything.
  $SUDO apt-get "${lock[@]}" install -y -qq --no-install-recommends --no-remove "${missing[@]}"
fi

# Everything is there now (apt-get ends the script on a failure).
mkdir -p "${checked%/*}" 2>/dev/null && printf '%s\n' "$asked" >"$checked" 2>/dev/null || true
