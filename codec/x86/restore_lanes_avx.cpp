// The portable batch kernel compiled with -mavx, for the programs on
// processors with AVX but without AVX2.
#include "codec/x86/restore_lanes_impl.h"

#include "codec/decode_kernels.h"
#include "codec/x86/restore_variants.h"

namespace torva {

DecodeKernels avx_decode_kernels() { return lane_kernels<AvxLanes>(AvxLanes::min_blocks, "avx"); }

} // namespace torva
