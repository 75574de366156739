// codec/encode_variants.h: the vector variants of the encoder passes, one
// per source file, for encode_kernel_choice.cpp (which asks the processor
// which of them may run) and for nothing else.
#pragma once

#include "codec/encode_kernels.h"

// encode_kernels_sse2.cpp: every x86-64 processor.
const EncodeKernels& sse2_encode_kernels();
// encode_kernels_avx2.cpp: x86-64-v3 (AVX2, BMI2, FMA ...).
const EncodeKernels& avx2_encode_kernels();
// encode_kernels_avx512.cpp: x86-64-v4 (AVX-512 F, BW, DQ, VL).
const EncodeKernels& avx512_encode_kernels();
