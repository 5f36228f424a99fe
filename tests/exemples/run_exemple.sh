#!/usr/bin/env bash
# Runs one example's scenario: packs exemples/NAME into a scratch folder,
# starts an Xvfb of its own and runs tests/exemples/NAME.sh there with
# EXE, WORK, SHOTS and DISPLAY exported (see lib.sh).
#
#   run_exemple.sh BUILD NAME
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
name=$2
scenario=$here/$name.sh

# Every example is kept running by a scenario: one without it fails.
if [[ ! -f $scenario ]]; then
  echo "échec : l'exemple « $name » n'a pas de scénario (tests/exemples/$name.sh)" >&2
  exit 1
fi

scratch=$(mktemp -d)
XVFB_PID=
DBUS_PID=
cleanup() {
  [[ -n $DBUS_PID ]] && kill "$DBUS_PID" 2>/dev/null
  if [[ -n $XVFB_PID ]]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir "$scratch/work" "$scratch/bin"
"$build/kbvarnogen" "$root/exemples/$name" -o "$scratch/bin/$name" --nom "$name" >/dev/null
# The runtime's libraries: linOS/ beside the program, as a user has it.
ln -s "$build/linOS" "$scratch/bin/linOS"
export KBGUI_PATH=$build
if [[ -z ${KBVARNO_DUCKDB:-} && -f $build/linOS/libduckdb.so ]]; then
  export KBVARNO_DUCKDB=$build/linOS/libduckdb.so
fi
if [[ -z ${KBVARNO_WEBVIEW:-} && -f $build/linOS/webview.so ]]; then
  export KBVARNO_WEBVIEW=$build/linOS/webview.so
fi
# Libraries that keep state in the user's folders keep it to this test.
export XDG_DATA_HOME=$scratch/xdg-data XDG_CACHE_HOME=$scratch/xdg-cache XDG_CONFIG_HOME=$scratch/xdg-config
export HOME=$scratch/home
mkdir -p "$HOME"
# The same result on any desktop: fixed locale and time zone.
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC

# shellcheck source=tests/gui/xvfb/xvfb_server.sh
. "$root/tests/gui/xvfb/xvfb_server.sh"
# wait_until (the session bus's address).
# shellcheck source=tests/gui/xvfb/harness.sh
. "$root/tests/gui/xvfb/harness.sh"
start_xvfb 1280x800x24 "$scratch" -ardelay 65000
unset WAYLAND_DISPLAY
export SDL_VIDEO_DRIVER=x11
# A web window gets what the web-window tests give it: WebKit drawing
# without GPU compositing, and a session bus of its own.
if [[ $name == webview ]]; then
  export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
  export NO_AT_BRIDGE=1 GTK_A11Y=none GDK_BACKEND=x11
  dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$scratch/bus" 2>"$scratch/dbus.log" &
  DBUS_PID=$!
  wait_until 10 test -s "$scratch/bus" || true
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$scratch/bus")
  export DBUS_SESSION_BUS_ADDRESS
fi

export EXE=$scratch/bin/$name WORK=$scratch/work SHOTS=$build/screenshots
export EXEMPLES_LIB=$here/lib.sh EXEMPLES_DIR=$root/exemples/$name
mkdir -p "$SHOTS"
cd "$WORK"
# -e: a helper that fails inside $(...) ends the scenario too.
bash -ec '. "$EXEMPLES_LIB"; . "$1"' _ "$scenario"
