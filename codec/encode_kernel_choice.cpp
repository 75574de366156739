// The encoder's kernel choice for this processor: its level, read once by
// common/cpu_features.h, handed to the choices by level
// (encode_kernel_levels.cpp).
#include "codec/encode_kernels.h"

#if defined(__x86_64__)
#include "codec/x86/encode_variants.h"
#endif

namespace torva {

const EncodeKernels& portable_encode_kernels() {
#if defined(__x86_64__)
    return sse2_encode_kernels();
#else
    return plain_encode_kernels();
#endif
}

std::uint32_t runnable_encode_kernels(const EncodeKernels** out) {
    return runnable_encode_kernels(cpu_level(), out);
}

const EncodeKernels& fastest_encode_kernels() { return fastest_encode_kernels(cpu_level()); }

} // namespace torva
