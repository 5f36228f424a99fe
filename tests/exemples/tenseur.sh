# The linear fit: the loss goes down and the weight and bias come out at 2
# and 1.
ex_start
ex_wait_exit 120
[[ $EX_STATUS == 0 ]] || fail "statut $EX_STATUS"
[[ ! -s $WORK/stderr ]] || fail "erreurs inattendues"
grep -qxF "poids appris : 2.000 (attendu 2)" "$WORK/stdout" || fail "poids appris"
grep -qxF "biais appris : 1.000 (attendu 1)" "$WORK/stdout" || fail "biais appris"
first=$(awk '$1 == "étape" && $2 == 1 {print $4}' "$WORK/stdout")
last=$(awk '$1 == "étape" && $2 == 400 {print $4}' "$WORK/stdout")
python3 -c "import sys; sys.exit(0 if float('$first') > 1 and float('$last') < 1e-4 else 1)" ||
  fail "la perte ne baisse pas ($first puis $last)"
