// The script class `optimiseur` over the training engine's Optimizer
// (AdamW or SGD): clearing gradients, one step, gradient clipping, its
// state saved and loaded, and its step count, kind and learning rate (the
// rate writable, so that scripts may follow a schedule of their own).
#pragma once

#include <span>

#include "lang/api.h"
#include "lang/core.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "train/optim.h"

namespace varno {

struct OptimizerBox : HostObject {
  train::OptimizerRef opt;
};

// The methods in their documented order, for the packages' documentation.
extern const std::span<const NativeDef> kOptimiseurMethodes;

Ref<NativeClass> buildOptimizerClass();
// A new optimiseur object holding one more reference to opt; nil for none.
Value optimV(const train::OptimizerRef& opt);

}  // namespace varno
