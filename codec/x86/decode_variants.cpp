// The decoder's kernel choice for this processor: its level, read once by
// common/cpu_features.h, handed to the choices by level.
#include "codec/decode_variants.h"

#include "common/cpu_features.h"

namespace torva {

std::uint32_t list_decode_kernels(DecodeKernels* out) {
    return list_decode_kernels(cpu_level(), out);
}

DecodeKernels fastest_decode_kernels() { return fastest_decode_kernels(cpu_level()); }

} // namespace torva
