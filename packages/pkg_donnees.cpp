#include "packages/pkg_donnees.h"

#include <mutex>

#include "lang/api.h"
#include "packages/pkg_binaire.h"
#include "packages/pkg_csv.h"
#include "packages/pkg_fichier.h"
#include "packages/pkg_json.h"

namespace varno {

void initDonnees() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerPackage(fichierPackage());
    registerPackage(binairePackage());
    registerPackage(jsonPackage());
    registerPackage(csvPackage());
  });
}

}  // namespace varno
