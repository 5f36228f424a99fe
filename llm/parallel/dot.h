// dotF32 lives with the other kernels (llm/quant/kernels.h), which share
// its run-time choice of instruction set; this header keeps the short
// include for the tensor kernels.
#pragma once

#include "llm/quant/kernels.h"
