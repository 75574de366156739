// The batch kernel for AVX2 processors (compiled with -mavx2 -mfma): the AVX
// lanes with a fused multiply-add on the chain.
#include "codec/x86/restore_lanes_impl.h"

#include <immintrin.h>

#include "codec/decode_kernels.h"
#include "codec/x86/restore_variants.h"

namespace torva {

namespace {

struct Avx2Lanes : AvxLanes {
    // Exact here (integers below 2^41), so the same value as AvxLanes gives.
    static D multiply_add(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
};

} // namespace

DecodeKernels avx2_decode_kernels() { return lane_kernels<Avx2Lanes>(3, "avx2"); }

} // namespace torva
