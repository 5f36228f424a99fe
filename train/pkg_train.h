// Start-up registration of the training packages.
#pragma once

namespace varno {

// Registers the packages `tenseur` and `entrainement`; a second call does
// nothing.
void initTrain();

}  // namespace varno
