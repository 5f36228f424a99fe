# The SVG badge and the landscape written as BMP (and PPM); their sizes
# read by an independent reader, the sun's pixel read back, and PNG copies
# kept under the screenshots for a person to look at.
ex_start
ex_wait_exit 60
[[ $EX_STATUS == 0 ]] || fail "statut $EX_STATUS"
[[ ! -s $WORK/stderr ]] || fail "erreurs inattendues"
dir=$(ex_program_dir)
for want in "badge.bmp 240x160" "badge.ppm 240x160" "badge_grand.bmp 480x320" "paysage.bmp 320x200"; do
  set -- $want
  got=$(identify -format '%wx%h' "$dir/$1" 2>/dev/null) || fail "$1 illisible"
  [[ $got == "$2" ]] || fail "$1 : $got au lieu de $2"
done
# The badge's yellow disc and the landscape's sun, read by ImageMagick.
[[ $(convert "$dir/badge.bmp" -format '%[hex:p{70,80}]' info: | cut -c1-6) == F2C14E ]] || fail "disque du badge"
[[ $(convert "$dir/paysage.bmp" -format '%[hex:p{260,45}]' info: | cut -c1-6) == FFD23F ]] || fail "soleil du paysage"
grep -qxF "pixel du soleil : 255 210 63" "$WORK/stdout" || fail "pixel relu par le programme"
mkdir -p "$SHOTS"
convert "$dir/badge_grand.bmp" "$SHOTS/exemple_dessin_badge.png"
convert "$dir/paysage.bmp" "$SHOTS/exemple_dessin_paysage.png"
