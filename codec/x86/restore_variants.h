// codec/x86/restore_variants.h: the batch kernels built for processor
// features beyond the build's own, one per source file, for the choices
// among them (decode_variants.h) and for nothing else.
#pragma once

#include "codec/decode_kernels.h"

namespace torva {

// restore_lanes_avx.cpp: AVX.
DecodeKernels avx_decode_kernels();
// restore_lanes_avx2.cpp: AVX2 and FMA.
DecodeKernels avx2_decode_kernels();
// restore_lanes_avx512.cpp: those and AVX-512 F and VL.
DecodeKernels avx512_decode_kernels();

} // namespace torva
