#!/usr/bin/env bash
# The planning demo under Xvfb (run by xvfb_run.sh), driven with xdotool as
# a user would: a card dragged to another list of the Kanban, then a press
# on a greyed day of the Calendar. Screenshots kept in SCREENSHOTS/.
#
#   xvfb_run.sh run_charts.sh DEMO SCREENSHOTS
set -euo pipefail
. "$KBGUI_XVFB_LIB"

DEMO=$1
SHOTS=$2
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
OUT="$WORK/out"
mkfifo "$WORK/cmd"
start_app "$OUT" "$DEMO" --commandes "$WORK/cmd"
exec 7>"$WORK/cmd"
trap 'exec 7>&-; stop_app; rm -rf "$WORK"' EXIT

wait_line pret
WID=$(window_id "Planning kbgui")

command() { echo "$*" >&7; }
spot() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $(NF - 1), $NF }' "$OUT"; }
events() { grep -E '^(Selection|Change) ' "$OUT" || true; }

# A drag of "Devis" (second card of the first list) onto the empty list.
read -r cx cy <<<"$(awk '$1 == "carte" && $2 == 0 { print $4, $5 }' "$OUT")"
cy=$((cy + 68))  # the second card, one card height + 6 lower
read -r tx ty <<<"$(spot colonne 2)"
# The pauses pace the pointer as a hand would: each motion its own event.
xdotool mousemove --window "$WID" "$cx" "$cy" mousedown 1
sleep 0.1
xdotool mousemove --window "$WID" $((cx + 40)) $((cy + 10))
sleep 0.1
xdotool mousemove --window "$WID" "$tx" "$ty"
shot "$WID" "$SHOTS/planning_xvfb_glisser.png"
xdotool mouseup 1
wait_line "Change Tableau 3 Devis"
[[ $(events) == $'Selection Tableau 2 Devis\nChange Tableau 3 Devis' ]] ||
  fail "événements du glisser : $(events)"

# A press on a greyed day: cell 41 of March 2026 is 5 April. Apart from
# the drag's release by more than 500 ms, or SDL counts it as its second
# click.
sleep 0.6
read -r dx dy <<<"$(spot jour 41)"
xdotool mousemove --window "$WID" "$dx" "$dy" click 1
wait_line "Change Calendrier 0 20260405"
command mois
wait_line "mois 2026 4"
xdotool mousemove 1000 700
shot "$WID" "$SHOTS/planning_xvfb_avril.png"
# A press on a card, after the day's release in the server's queue: once its
# Selection is out, a second Change of the calendar would be out too.
read -r cx cy <<<"$(spot carte 1)"
xdotool mousemove --window "$WID" "$cx" "$cy" click 1
wait_line "Selection Tableau 1 Inventaire"
[[ $(grep -c '^Change Calendrier' "$OUT") == 1 ]] || fail "plus d'un Change du calendrier"

command quitter
wait_exit
grep -qx fin "$OUT" || fail "runApplication n'est pas revenu"
echo ok
