/*
 * Registers the tensor and training packages once per process; concurrent callers wait until both
 * are registered.
 */
#include "train/pkg_train.h"

#include <mutex>

#include "train/pkg_entrainement.h"
#include "train/pkg_tenseur.h"

namespace varno {

void initTrain() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerTenseur();
    registerEntrainement();
  });
}

}  // namespace varno
