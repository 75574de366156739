// The choice among the batch kernels, by the processor level of
// common/cpu_features.h.
#include "codec/decode_variants.h"

#include "codec/decode_kernels.h"
#include "common/cpu_features.h"

// Defined in restore_lanes_*.cpp, each compiled for its instruction set.
DecodeKernels avx_decode_kernels();
DecodeKernels avx2_decode_kernels();
DecodeKernels avx512_decode_kernels();

std::uint32_t list_decode_kernels(DecodeKernels* out) {
    const CpuLevel level = cpu_level();
    std::uint32_t count = 0;
    out[count++] = plain_decode_kernels();
    out[count++] = portable_decode_kernels();
    if (level >= CpuLevel::avx)
        out[count++] = avx_decode_kernels();
    // The avx2 level includes BMI2; the entropy decoders built for it go
    // with the wider kernels.
    const auto with_bmi2_decoders = [](DecodeKernels kernels) {
        kernels.fse_decompress = fse_decompress_bmi2;
        kernels.huf_decompress = huf_decompress_bmi2;
        return kernels;
    };
    if (level >= CpuLevel::avx2)
        out[count++] = with_bmi2_decoders(avx2_decode_kernels());
    if (level >= CpuLevel::avx512)
        out[count++] = with_bmi2_decoders(avx512_decode_kernels());
    return count;
}

DecodeKernels fastest_decode_kernels() {
    DecodeKernels all[max_decode_variants];
    return all[list_decode_kernels(all) - 1];
}
