// VARNO_KERNEL_CLONES: compiles a kernel for AVX-512, AVX2 and plain
// x86-64 and picks the variant at load time (an ifunc), since the machines
// that run the program differ from the one that built it. The kernels
// round products and sums apart and fix their order, so every variant
// gives the same bits.
//
// Under ThreadSanitizer the ifunc resolvers would run before its runtime
// is ready and crash at start: the instrumented test builds get the plain
// variant only.
#pragma once

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define VARNO_KERNEL_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define VARNO_KERNEL_CLONES
#endif
