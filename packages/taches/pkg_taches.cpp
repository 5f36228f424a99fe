/*
 * Registers two packages in a fixed order, once per process however many calls or threads reach
 * it.
 */
#include "packages/taches/pkg_taches.h"

#include <mutex>

#include "lang/api.h"
#include "packages/taches/pkg_fil.h"
#include "packages/taches/pkg_tache.h"

namespace varno {

void initTaches() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerPackage(tachePackage());
    registerPackage(filPackage());
  });
}

}  // namespace varno
