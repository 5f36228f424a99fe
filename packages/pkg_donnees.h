// Module pkg_donnees: the data packages fichier, binaire, json and csv.
#pragma once

namespace varno {

// Module initialiser: registers fichier, binaire, json and csv, in that
// order, none opened automatically. Start-up calls it once, after
// pkg_systeme; later calls do nothing.
void initDonnees();

}  // namespace varno
