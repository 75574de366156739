// The batch kernel of the build's own flags: SSE2, or AVX under -mavx (the
// choice is made in restore_lanes_impl.h).
#include "codec/x86/restore_lanes_impl.h"

#include "codec/decode_kernels.h"

namespace torva {

DecodeKernels portable_decode_kernels() {
    return lane_kernels<BuildLanes>(BuildLanes::min_blocks, BuildLanes::name);
}

} // namespace torva
