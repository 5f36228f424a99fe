// The documentation index of the studio tests: a package "base" with a few
// global functions and two small packages, registered before the index is
// built once for the whole test process.
#pragma once

#include <iterator>
#include <mutex>

#include "lang/api.h"
#include "studio/langdocs.h"

namespace varno::testing {

inline void ensureDocs() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const char* const kBase[] = {"longueur(s)", "Longueur.", "majuscule(s)",
                                        "Majuscules.", "été()",     "Accentuée."};
    static const char* const kEssai[] = {"essai.calcul(x)", "Calcule.", "obj:methodeseule()", "Méthode."};
    static const char* const kFichier[] = {"fichier.lire(chemin)", "Lit.", "f:fermer()", "Ferme."};
    registerPackage({"base", "Fonctions intégrées", true, nullptr, docs("base", kBase, std::size(kBase))});
    registerPackage({"essai", "Paquet d'essai", false, nullptr, docs("essai", kEssai, std::size(kEssai))});
    registerPackage({"fichier", "Fichiers", false, nullptr, docs("fichier", kFichier, std::size(kFichier))});
    initLangDocs();
  });
}

}  // namespace varno::testing
