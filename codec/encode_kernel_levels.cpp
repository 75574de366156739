// The encoder's kernel choices for a given processor level (common/cpu_features.h):
// which variant each level has is written here once, and nothing here asks
// the processor.
#include <algorithm>

#include "codec/encode_kernels.h"

#if defined(__x86_64__)
#include "codec/x86/encode_variants.h"
#endif

namespace torva {

// The variant built for exactly `level`, or nullptr where there is none.
static const EncodeKernels* variant_of_level(CpuLevel level) {
    switch (level) {
    case CpuLevel::baseline:
        return &plain_encode_kernels();
#if defined(__x86_64__)
    case CpuLevel::sse2:
        return &sse2_encode_kernels();
    case CpuLevel::avx2:
        return &avx2_encode_kernels();
    case CpuLevel::avx512:
        return &avx512_encode_kernels();
#endif
    default:
        return nullptr;
    }
}

const EncodeKernels& fastest_encode_kernels(CpuLevel level) {
    // Never above AVX2 (encode_kernels.h says why).
    for (auto l = static_cast<unsigned>(std::min(level, CpuLevel::avx2));; --l)
        if (const EncodeKernels* kernels = variant_of_level(static_cast<CpuLevel>(l)))
            return *kernels;
}

std::uint32_t runnable_encode_kernels(CpuLevel level, const EncodeKernels** out) {
    std::uint32_t count = 0;
    for (unsigned l = 0; l <= static_cast<unsigned>(level); ++l)
        if (const EncodeKernels* kernels = variant_of_level(static_cast<CpuLevel>(l)))
            out[count++] = kernels;
    return count;
}

} // namespace torva
