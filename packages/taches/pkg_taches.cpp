#include "packages/taches/pkg_taches.h"

#include <chrono>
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

double wallTime() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

}  // namespace varno
