#!/usr/bin/env bash
# Runs one script test through the real executable.
#
#   run_script_test.sh BUILD CASE
#
# CASE is tests/scripts/<folder>/<name>.prg (a one-file program) or
# tests/scripts/<folder>/<name>/ (a project whose main file is principal.prg).
# Beside it, all optional:
#   <name>.args    arguments, one per line
#   <name>.in      standard input (else /dev/null)
#   <name>.pack    extra packer options, one per line (e.g. --type, service)
#   <name>.out     expected standard output (else empty)
#   <name>.err     expected standard error (else empty)
#   <name>.status  expected exit status (else 0)
#   <name>.gui     a bash script of user actions (xdotool) run while the
#                  program runs, under the X server of the caller
#                  (tests/gui/xvfb/xvfb_run.sh); it finds gui_click,
#                  gui_close and gui_window ready (tests/scripts/gui_actions.sh)
#                  and the program's output file in $GUI_OUT; it runs under
#                  bash -e, so any command that fails ends it. The program and
#                  the actions are each bounded in time, generously: the
#                  bounds catch a hang, never a slow machine.
#   <name>.grep    an extended regular expression: only the standard output
#                  lines that match it are compared (event traces, whose
#                  other lines depend on the window manager)
#   <name>.wm      (empty) the case runs under a window manager, openbox,
#                  started on the X server before the program and stopped
#                  after it (tests/gui/xvfb/window_manager.sh)
# The program is packed with BUILD/kbvarnogen into a scratch folder and run
# with KBGUI_PATH=BUILD so that BUILD/linOS is found. Its outputs name files
# by absolute path; the scratch folder's prefix is removed before comparing,
# so expectations read "principal.prg:3: ...".
set -euo pipefail
# ended_within: the wait for a GUI case's program to end after its actions.
# shellcheck source=tests/gui/xvfb/harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/../gui/xvfb/harness.sh"
# shellcheck source=tests/gui/xvfb/window_manager.sh
. "$(dirname "${BASH_SOURCE[0]}")/../gui/xvfb/window_manager.sh"

build=$(cd "$1" && pwd)
# DuckDB is looked for beside the executable (not under KBGUI_PATH): name
# the build's copy for programs that use work areas, unless one is chosen.
if [[ -z "${KBVARNO_DUCKDB:-}" && -f "$build/linOS/libduckdb.so" ]]; then
  export KBVARNO_DUCKDB=$build/linOS/libduckdb.so
fi
# The web-window library likewise: the build's own copy.
if [[ -z "${KBVARNO_WEBVIEW:-}" && -f "$build/linOS/webview.so" ]]; then
  export KBVARNO_WEBVIEW=$build/linOS/webview.so
fi
case_path=${2%/}
base=${case_path%.prg}

scratch=$(mktemp -d)
trap 'stop_window_manager; rm -rf "$scratch"' EXIT
# Each case keeps the data and cache folders of the libraries it loads to
# itself: WebKit's network process keeps its HSTS list in a database there,
# and cases run side by side would otherwise share it ("database is locked").
export XDG_DATA_HOME=$scratch/xdg-data XDG_CACHE_HOME=$scratch/xdg-cache
# Temporary files the case makes (systeme.nomtemporaire and the like) go
# with its scratch folder instead of staying behind in /tmp.
mkdir "$scratch/tmp"
export TMPDIR=$scratch/tmp
# A locale every Debian system has, whatever the machine's LANG names: GTK
# (web windows) warns on standard error about a locale the C library lacks.
export LC_ALL=C.UTF-8
unset LANGUAGE

if [[ -d "$case_path" ]]; then
  project=$case_path
else
  project=$scratch/source
  mkdir "$project"
  cp "$case_path" "$project/principal.prg"
fi

pack_opts=()
[[ -f "$base.pack" ]] && mapfile -t pack_opts <"$base.pack"
"$build/kbvarnogen" "$project" -o "$scratch/prog" "${pack_opts[@]}"

args=()
[[ -f "$base.args" ]] && mapfile -t args <"$base.args"
input=/dev/null
[[ -f "$base.in" ]] && input=$base.in

status=0
if [[ -f "$base.gui" ]]; then
  # The manager is up before the program maps any window (window_manager.sh
  # says why).
  if [[ -f "$base.wm" ]]; then start_window_manager "$scratch/wm"; fi
  # The program runs in the background while the actions drive its windows;
  # a program that outlives its actions by 20 s is stopped and fails.
  # Through x_hold.py: no reset of the X server can turn the program away.
  KBGUI_PATH=$build timeout -k 2 200 "$(cd "$(dirname "${BASH_SOURCE[0]}")/../gui/xvfb" && pwd)/x_hold.py" \
    "$scratch/prog" "${args[@]}" <"$input" >"$scratch/stdout" 2>"$scratch/stderr" &
  prog_pid=$!
  gui_status=0
  # -e: a check of the actions that fails (a cmp, a [[ ]]) fails the case,
  # not only the last command.
  GUI_OUT=$scratch/stdout timeout -k 2 180 bash -ec '. "$1"; . "$2"' _ \
    "$(dirname "${BASH_SOURCE[0]}")/gui_actions.sh" "$base.gui" || gui_status=$?
  ended_within 20 "$prog_pid" || true
  kill -0 "$prog_pid" 2>/dev/null && kill "$prog_pid" 2>/dev/null
  wait "$prog_pid" || status=$?
  stop_window_manager
  if [[ $gui_status != 0 ]]; then
    echo "--- les actions de $base.gui ont échoué (statut $gui_status)"
    sed "s|$scratch/||g" "$scratch/stdout" "$scratch/stderr"
    exit 1
  fi
else
  KBGUI_PATH=$build "$scratch/prog" "${args[@]}" <"$input" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
fi

# Expectations, and what the run gave with the scratch prefix removed.
expect() { if [[ -f "$base.$1" ]]; then cat "$base.$1"; fi; }
expect out >"$scratch/want.out"
expect err >"$scratch/want.err"
want_status=$(cat "$base.status" 2>/dev/null || echo 0)
sed "s|$scratch/||g" "$scratch/stdout" >"$scratch/got.out"
if [[ -f "$base.grep" ]]; then
  grep -E -- "$(cat "$base.grep")" "$scratch/got.out" >"$scratch/kept.out" || true
  mv "$scratch/kept.out" "$scratch/got.out"
fi
sed "s|$scratch/||g" "$scratch/stderr" >"$scratch/got.err"

failed=0
for stream in out err; do
  if ! cmp -s "$scratch/want.$stream" "$scratch/got.$stream"; then
    echo "--- std$stream différente (attendu / obtenu) :"
    diff -u "$scratch/want.$stream" "$scratch/got.$stream" || true
    failed=1
  fi
done
if [[ "$status" != "$want_status" ]]; then
  echo "--- statut de sortie : attendu $want_status, obtenu $status"
  failed=1
fi
exit $failed
