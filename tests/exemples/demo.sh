# The desktop demo as a user meets it: without a display it says so and
# stops; with one, the window shows the grid and the chart over the sales
# table it made; a sort by a header holds until the region filter, which
# reaches both, refills the grid; a sale added through the
# designer's form lands in the table; the grid printed through the report
# design is a valid PDF shown in the viewer; the table is kept for the next
# run.

# No display: one French line on standard error, status 1, no window.
status=0
(cd "$WORK" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$EXE") </dev/null \
  >"$WORK/sans_affichage.out" 2>"$WORK/sans_affichage.err" || status=$?
[[ $status == 1 ]] || fail "sans affichage : statut $status au lieu de 1"
[[ ! -s $WORK/sans_affichage.out && $(wc -l <"$WORK/sans_affichage.err") == 1 ]] ||
  fail "sans affichage : une seule ligne attendue ($(cat "$WORK/sans_affichage.err"))"
grep -q "aucun affichage graphique" "$WORK/sans_affichage.err" || fail "sans affichage : message"

ex_start
win=$(wait_window '^Ventes - démonstration Varno\+$')
ex_wait_output '^prêt$'
grep -qxF "ventes affichées : toutes 360" "$WORK/stdout" || fail "360 ventes attendues au premier lancement"
wait_painted "$win"
# The grid (its rows alternate white and light grey) fills the left half,
# the chart's blue columns the right half.
ex_shot demo
shot=$SHOTS/exemple_demo.png
blue=$(convert "$shot" -crop 460x500+700+250 -fill white +opaque '#3584E4' -fill black -opaque '#3584E4' \
  -format '%[fx:mean*w*h]' info: 2>/dev/null || echo 0)
python3 -c "import sys; sys.exit(0 if float('$blue') < 460*500 - 20000 else 1)" || fail "le graphe n'apparaît pas"

# A click on the header « Montant » sorts the grid and marks the header with
# an arrow; the region filter below refills the grid in date order, and
# the arrow goes with the sorted rows: the header is drawn as at first.
montant_header() { convert "$1" -crop 125x30+506+162 +repage "$2"; }
_montant_header_is() {
  timeout 30 import -window root "$WORK/ecran.png" 2>/dev/null || return 1
  montant_header "$WORK/ecran.png" "$WORK/entete.png"
  local differ
  differ=$(compare -metric AE "$WORK/entete.png" "$WORK/entete_initiale.png" null: 2>&1) || true
  if [[ $1 == initiale ]]; then [[ $differ == 0 ]]; else [[ $differ != 0 ]]; fi
}
# Bounded by the clock: under load one screenshot alone can take seconds.
montant_header_becomes() { wait_until 30 _montant_header_is "$1"; }
montant_header "$shot" "$WORK/entete_initiale.png"
ex_click "$win" 492 127
montant_header_becomes triee || fail "pas de flèche de tri sur « Montant »"
ex_shot demo_tri

# Region filter: « Nord » chosen in the toolbar's list (its popup opens on
# the click and takes the keys that follow).
ex_click "$win" 490 78
ex_key Down Return
ex_wait_output '^ventes affichées : Nord [0-9]+$'
nord=$(grep -oP '^ventes affichées : Nord \K[0-9]+' "$WORK/stdout" | tail -n1)
((nord > 0 && nord < 360)) || fail "filtre Nord : $nord ventes"
montant_header_becomes initiale || fail "la flèche de tri reste sur « Montant » après le filtre"
ex_shot demo_nord

# A sale of 5 keyboards in the North through the form, opened from the
# menu « Ventes ».
ex_click "$win" 115 30
ex_key Down Return
form=$(wait_window '^Nouvelle vente$')
wait_painted "$form"
# A quantity of 0 is refused with a message, nothing is added.
ex_click "$form" 264 163
ex_key ctrl+a
ex_type 0
ex_click "$form" 212 220
alert=$(wait_window '^Saisie incomplète$')
wait_painted "$alert"
ex_shot demo_saisie_incomplete
ex_key Return
wait_no_window '^Saisie incomplète$'
ex_click "$form" 264 163
ex_key ctrl+a
ex_type 5
ex_shot demo_formulaire
ex_click "$form" 212 220
ex_wait_output '^vente ajoutée$'
ex_wait_output "^ventes affichées : Nord $((nord + 1))\$"
wait_no_window '^Nouvelle vente$'

# The grid printed as a PDF, then shown in the viewer.
ex_click "$win" 268 78
ex_wait_output '^PDF écrit : '
pdf=$(grep -oP '^PDF écrit : \K.*' "$WORK/stdout")
ex_wait_file "$pdf"
qpdf --check "$pdf" >/dev/null || fail "qpdf refuse $pdf"
text=$(pdftotext -layout "$pdf" -)
for want in "Ventes 2025" "Région : Nord" "Total ($((nord + 1)) ventes)" "Page 1 / "; do
  grep -qF -- "$want" <<<"$text" || fail "« $want » absent du PDF"
done
preview=$(wait_window "^Aperçu de l'état des ventes\$")
wait_painted "$preview"
ex_shot demo_apercu

ex_close "$preview"
wait_no_window "^Aperçu de l'état des ventes\$"
ex_close "$win"
ex_wait_exit 60
[[ $EX_STATUS == 0 ]] || fail "statut $EX_STATUS"
[[ ! -s $WORK/stderr ]] || fail "erreurs inattendues"

# The next run finds the table as it was left: 361 sales.
ex_start
win=$(wait_window '^Ventes - démonstration Varno\+$')
ex_wait_output '^ventes affichées : toutes 361$'
ex_close "$win"
ex_wait_exit 60
