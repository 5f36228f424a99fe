# A melody of sixteen beats at 120 per minute (8 s) and a spoken sentence,
# both written as WAV files that sox reads.
ex_start
ex_wait_exit 120
[[ $EX_STATUS == 0 ]] || fail "statut $EX_STATUS"
[[ ! -s $WORK/stderr ]] || fail "erreurs inattendues"
dir=$(ex_program_dir)
for wav in melodie phrase; do
  soxi "$dir/$wav.wav" >/dev/null 2>&1 || fail "$wav.wav illisible pour soxi"
done
duration=$(soxi -D "$dir/melodie.wav")
python3 -c "import sys; sys.exit(0 if 7.9 <= $duration <= 9.5 else 1)" || fail "mélodie de $duration s"
duration=$(soxi -D "$dir/phrase.wav")
python3 -c "import sys; sys.exit(0 if 1 <= $duration <= 10 else 1)" || fail "phrase de $duration s"
# Speech is no silence: its peak stands well above zero.
peak=$(sox "$dir/phrase.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
python3 -c "import sys; sys.exit(0 if $peak > 0.1 else 1)" || fail "phrase muette (crête $peak)"
grep -q "^melodie.wav 22050 Hz, 8" "$WORK/stdout" || fail "durée de la mélodie relue"
