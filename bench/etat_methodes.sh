#!/usr/bin/env bash
# The report designer's methods from a program, timed inside the program
# (systeme.horloge) over ROUNDS calls each (default 20), medians in ms:
#
#   bash bench/etat_methodes.sh [ROUNDS]
#
# - apercu of a design of 50 bands (each a copy of the default "ligne",
#   added three times: 150 rows and about 5 pages): at most 100 ms, since it
#   holds the UI lock for all of its work;
# - noeuds of a design of 5,000 items (50 bands of 100): at most 20 ms.
# Prints the figures; exit status 2 when a target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(cd "${KBVARNO_BUILD:-build}" && pwd)
rounds=${1:-20}
ninja -C "$BUILD" -j2 kbvarno kbvarnogen >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
machine_line
kernel_line aucun
mkdir "$out/gabarit" "$out/projet" "$out/etats"
# The default design's file, as the designer writes it.
cat >"$out/gabarit/principal.prg" <<'PRG'
c = interface.etat({nom = "banc"})
fichier.ecrire(systeme.env("SORTIE") .. "/etat_banc.prg", c:code())
PRG
"$BUILD/kbvarnogen" "$out/gabarit" -o "$out/gabarit.bin" >/dev/null
SORTIE=$out KBGUI_PATH=$BUILD "$out/gabarit.bin"

# Two designs made from it, beside the project (the packer would take them
# in): 50 copies of "ligne", and 50 bands of 100 items.
python3 - "$out" <<'PY'
import copy, json, sys
out = sys.argv[1]
src = open(f"{out}/etat_banc.prg", encoding="utf-8").read()
start, end = src.index("[[") + 2, src.rindex("]]")
design = json.loads(src[start:end])
bands = design["bands"] if "bands" in design else design["zones"]
key = "bands" if "bands" in design else "zones"
ligne = next(b for b in bands if b.get("name", b.get("nom")) == "ligne")
name_key = "name" if "name" in ligne else "nom"
items_key = "items" if "items" in ligne else "elements"
def write(path, zones):
    d = copy.deepcopy(design)
    d[key] = zones
    text = json.dumps(d, ensure_ascii=False, indent=2)
    open(path, "w", encoding="utf-8").write(src[:start] + text + src[end:])
fifty = []
for k in range(50):
    b = copy.deepcopy(ligne)
    b[name_key] = f"ligne{k + 1}"
    fifty.append(b)
write(f"{out}/etats/etat_cinquante.prg", fifty)
many = []
for k in range(50):
    b = copy.deepcopy(ligne)
    b[name_key] = f"zone{k + 1}"
    proto = b[items_key][0]
    b[items_key] = []
    for i in range(100):
        it = copy.deepcopy(proto)
        it[name_key] = f"texte{i + 1}"
        b[items_key].append(it)
    many.append(b)
write(f"{out}/etats/etat_milliers.prg", many)
PY

cat >"$out/projet/principal.prg" <<'PRG'
fonction mediane(t)
 trier(t)
 retourner t[entier((#t + 1) / 2)]
finfonction

tours = nombre(systeme.env("TOURS"))
dossier = systeme.env("SORTIE")
a = interface.etat({fichier = dossier .. "/etats/etat_cinquante.prg"})
m = interface.etat({fichier = dossier .. "/etats/etat_milliers.prg"})
temps = {}
pour i = 1 a tours
 t0 = systeme.horloge()
 r = a:apercu(dossier .. "/apercu.pdf")
 temps[i] = (systeme.horloge() - t0) * 1000
finpour
? "apercu", mediane(temps)
pour i = 1 a tours
 t0 = systeme.horloge()
 n = m:noeuds()
 temps[i] = (systeme.horloge() - t0) * 1000
finpour
? "noeuds", mediane(temps), #n
PRG
"$BUILD/kbvarnogen" "$out/projet" -o "$out/banc.bin" >/dev/null
res=$(SORTIE=$out TOURS=$rounds KBGUI_PATH=$BUILD "$out/banc.bin")
apercu=$(awk '$1 == "apercu" { print $2 }' <<<"$res")
noeuds=$(awk '$1 == "noeuds" { print $2 }' <<<"$res")
rows=$(awk '$1 == "noeuds" { print $3 }' <<<"$res")
pages=$(python3 -c "import re,sys; print(len(re.findall(rb'/Type\s*/Page\b', open(sys.argv[1],'rb').read())))" "$out/apercu.pdf")
printf 'apercu, 50 zones (%s pages): %.2f ms (cible 100 ms)\n' "$pages" "$apercu"
printf 'noeuds, %s lignes: %.2f ms (cible 20 ms)\n' "$rows" "$noeuds"
awk -v a="$apercu" -v n="$noeuds" 'BEGIN { exit (a <= 100 && n <= 20) ? 0 : 2 }'
