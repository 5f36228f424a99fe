# shellcheck shell=bash
# find_window for the GUI test harnesses (sourced by lib.sh, demo_driver.sh
# and tests/scripts/gui_actions.sh).

# find_window [--onlyvisible] TITLE-REGEX [SECONDS]: the X id of the first
# window whose name matches, once there is one (up to 30 s by default);
# status 1 with nothing printed when none comes. xdotool's search stops at
# once with BadWindow when a window goes away while it walks the tree (a
# program's short-lived windows do), and its --sync does not ask again
# then: the search is asked again here.
find_window() {
  local opts=()
  if [[ $1 == --onlyvisible ]]; then
    opts=(--onlyvisible)
    shift
  fi
  # The bound is on the clock: on a loaded machine one search can take far
  # longer than the pause between two, so a count of tries bounds nothing.
  local id deadline=$((SECONDS + ${2:-30}))
  while true; do
    # `command`: the binary itself, not a wrapper function a harness defines.
    id=$(command xdotool search "${opts[@]}" --name "$1" 2>/dev/null | head -n1 || true)
    [[ -n $id ]] && { echo "$id"; return 0; }
    ((SECONDS < deadline)) || return 1
    sleep 0.05 # the pause between two searches, not a wait for the window
  done
}
