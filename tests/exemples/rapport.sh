# The invoice: a valid PDF (qpdf), its texts and totals (pdftotext), the
# logo placed as an image (pdfimages), and the page kept as a picture.
ex_start
ex_wait_exit 60
[[ $EX_STATUS == 0 ]] || fail "statut $EX_STATUS"
[[ ! -s $WORK/stderr ]] || fail "erreurs inattendues"
pdf=$(ex_program_dir)/facture.pdf
grep -qxF "Facture écrite : $pdf" "$WORK/stdout" || fail "chemin de la facture"
qpdf --check "$pdf" >/dev/null || fail "qpdf refuse la facture"
text=$(pdftotext -layout "$pdf" -)
for want in "FACTURE" "Boulangerie Martin" "Clavier mécanique" "Total HT" "433,10 €" "TVA 20 %" "86,62 €" \
  "Total TTC" "519,72 €" "Page 1 / 1"; do
  grep -qF -- "$want" <<<"$text" || fail "« $want » absent du PDF"
done
[[ $(pdfimages -list "$pdf" | tail -n +3 | wc -l) == 1 ]] || fail "le logo n'est pas dans le PDF"
mkdir -p "$SHOTS"
pdftoppm -r 60 -f 1 -l 1 -singlefile -png "$pdf" "$SHOTS/exemple_rapport"
