// The decoder's kernel choices for a given processor level (common/cpu_features.h):
// which kernels each level has is written here once, and nothing here asks
// the processor.
#include "codec/decode_variants.h"
#include "codec/x86/restore_variants.h"
#include "kit/fse.h"
#include "kit/huf.h"

namespace torva {

// Processors of the avx2 level have BMI2, so the entropy decoders built for
// it go with the wider kernels.
static DecodeKernels with_bmi2_decoders(DecodeKernels kernels) {
    kernels.fse_decompress = fse_decompress_bmi2;
    kernels.fse_decompress_pair = fse_decompress_pair_bmi2;
    kernels.huf_decompress = huf_decompress_bmi2;
    return kernels;
}

// The kernels of exactly `level`.
static DecodeKernels kernels_of_level(CpuLevel level) {
    switch (level) {
    case CpuLevel::baseline:
        break;
    case CpuLevel::sse2:
        return portable_decode_kernels();
    case CpuLevel::avx:
        return avx_decode_kernels();
    case CpuLevel::avx2:
        return with_bmi2_decoders(avx2_decode_kernels());
    case CpuLevel::avx512:
        return with_bmi2_decoders(avx512_decode_kernels());
    }
    return plain_decode_kernels();
}

DecodeKernels fastest_decode_kernels(CpuLevel level) { return kernels_of_level(level); }

std::uint32_t list_decode_kernels(CpuLevel level, DecodeKernels* out) {
    std::uint32_t count = 0;
    for (unsigned l = 0; l <= static_cast<unsigned>(level); ++l)
        out[count++] = kernels_of_level(static_cast<CpuLevel>(l));
    return count;
}

} // namespace torva
