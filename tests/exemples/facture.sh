# The console invoice: its lines, the totals, the stock left, and the first
# argument echoed.
ex_start "client 42"
ex_wait_exit 60
[[ $EX_STATUS == 0 ]] || fail "statut $EX_STATUS"
[[ ! -s $WORK/stderr ]] || fail "erreurs inattendues"
for line in "Total hors taxe : 337.5" "TVA 20 % : 67.5" "Total TTC : 405" \
  "  Clavier 8 pièce(s) à 45" "Premier argument reçu : client 42"; do
  grep -qxF -- "$line" "$WORK/stdout" || fail "ligne « $line » attendue"
done
