// codec/x86/encode_variants.h: the vector variants of the encoder passes, one
// per source file, for encode_kernel_choice.cpp (which asks the processor
// which of them may run) and for nothing else.
#pragma once

#include "codec/encode_kernels.h"

namespace torva {

// encode_kernels_sse2.cpp: every x86-64 processor.
const EncodeKernels& sse2_encode_kernels();
// encode_kernels_avx2.cpp: AVX2, FMA, BMI, BMI2, POPCNT.
const EncodeKernels& avx2_encode_kernels();
// encode_kernels_avx512.cpp: those and AVX-512 F, BW, DQ, VL, CD.
const EncodeKernels& avx512_encode_kernels();

} // namespace torva
